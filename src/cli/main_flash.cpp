// q7n4-flash: the firmware update from a terminal or a script.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "ExitStatus.h"
#include "FlashRun.h"
#include "PortList.h"

#include "Station.h"

#ifdef _WIN32
#include "WideText.h"
#endif

#ifdef Q7N4_TEST_VARIANT
#include "TestBuildTimings.h"
#include "port_lock.h"
#endif

namespace
{

int flashMain(int argc, char** argv)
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
    // The serial lock files of a test go into its own folder.
    if (const char* lockDirectory = std::getenv("Q7N4_TEST_LOCK_DIR"))
        set_port_lock_directory(lockDirectory);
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
        return listPorts(options.json);
    case FlashOptions::Action::station:
        return runStation(options, FlasherChoice::self, argv[0]);
    case FlashOptions::Action::update:
        break;
    }
    return runUpdate(options);
}

} // namespace

#ifdef _WIN32
// The command line in UTF-16, as Windows keeps it: a folder named in Chinese (the user's
// Documents often is) arrives whole, where the ANSI code page would turn it into "?".
int wmain(int argc, wchar_t** wideArgv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(utf8FromWide(wideArgv[i]));
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return flashMain(argc, argv.data());
}
#else
int main(int argc, char** argv)
{
    return flashMain(argc, argv);
}
#endif
