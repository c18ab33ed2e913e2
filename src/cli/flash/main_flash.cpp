// q7n4-flash: the firmware update from a terminal or a script.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CancelWatch.h"
#include "CliText.h"
#include "CommandLine.h"
#include "ExitStatus.h"
#include "FlashRun.h"
#include "PortLines.h"
#include "PortListing.h"
#include "ProgramMain.h"
#include "Station.h"

#ifdef Q7N4_TEST_VARIANT
#include "TestBuildTimings.h"
#include "port_lock.h"
#endif

int programMain(int argc, char** argv)
{
    // A stop request before the update's watch is up waits for it: a cancel, never the
    // system's default end (a station may pass one on as soon as it has started this).
    holdStopRequests();
#ifdef Q7N4_TEST_VARIANT
    useTestBuildTimings(); // the test build: short waits for the phone
    useTestPortListingRoots();
    // The serial lock files of a test go into its own folder.
    if (const char* lockDirectory = std::getenv("Q7N4_TEST_LOCK_DIR"))
        set_port_lock_directory(lockDirectory);
#endif
    // A reader that goes away (a closed pipe) must not end an update half-written.
    ignoreBrokenPipe();
    FlashOptions options;
    std::string error;
    if (!parseFlashCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "q7n4-flash: %s\n%s", error.c_str(), flashUsage());
        return EXIT_BAD_COMMAND_LINE;
    }
    if (options.action != FlashOptions::Action::update)
        letStopRequestsThrough(); // nothing to cancel: the system's default ends it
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
