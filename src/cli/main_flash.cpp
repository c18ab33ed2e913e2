// q7n4-flash: the firmware update from a terminal or a script.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CommandLine.h"
#include "ExitStatus.h"
#include "FlashRun.h"
#include "PortList.h"

#ifndef _WIN32
#include "Station.h"
#endif

#ifdef Q7N4_TEST_VARIANT
#include "TestBuildTimings.h"
#endif

int main(int argc, char** argv)
{
#ifdef Q7N4_TEST_VARIANT
    useTestBuildTimings(); // the test build: short waits for the phone
#ifndef _WIN32
    // A fake sysfs and /dev stand for the machine's ports.
    if (const char* sysfs = std::getenv("Q7N4_TEST_SYSFS"))
        listingRoots().sysfs = sysfs;
    if (const char* dev = std::getenv("Q7N4_TEST_DEV"))
        listingRoots().dev = dev;
#endif
#endif
#ifndef _WIN32
    // A reader that goes away (a closed pipe) must not end an update half-written.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    FlashOptions options;
    std::string error;
    if (!parseFlashCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "q7n4-flash: %s\n%s", error.c_str(), flashUsage());
        return EXIT_BAD_COMMAND_LINE;
    }
    switch (options.action) {
    case FlashOptions::Action::help:
        std::fputs(flashUsage(), stdout);
        return EXIT_UPDATED;
    case FlashOptions::Action::version:
        std::printf("q7n4-flash %s\n", Q7N4_VERSION);
        return EXIT_UPDATED;
    case FlashOptions::Action::listPorts:
        return listPorts();
    case FlashOptions::Action::station:
#ifdef _WIN32
        std::fprintf(stderr, "q7n4-flash: --ports is not available on Windows\n");
        return EXIT_BAD_COMMAND_LINE;
#else
        return runStation(options, FlasherChoice::self, argv[0]);
#endif
    case FlashOptions::Action::update:
        break;
    }
    return runUpdate(options);
}
