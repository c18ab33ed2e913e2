// q7n4-station: several phones updated at once, one q7n4-flash process per port.

#include <cstdio>
#include <string>

#include "CliText.h"
#include "CommandLine.h"
#include "ExitStatus.h"
#include "ProgramMain.h"
#include "Station.h"

int programMain(int argc, char** argv)
{
    FlashOptions options;
    std::string error;
    // On a parse failure, the error and the usage text both go to stderr.
    if (!parseStationCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "q7n4-station: %s\n%s", error.c_str(), stationUsage());
        return EXIT_BAD_COMMAND_LINE;
    }
    if (options.action == FlashOptions::Action::help) {
        std::fputs(stationUsage(), stdout);
        // Help and version end with EXIT_UPDATED, the same status as a successful update.
        return EXIT_UPDATED;
    }
    if (options.action == FlashOptions::Action::version) {
        std::printf("q7n4-station %s\n", Q7N4_VERSION);
        return EXIT_UPDATED;
    }
    return runStation(options, FlasherChoice::beside, argv[0]);
}
