// q7n4-station: several phones updated at once, one q7n4-flash process per port.

#include <cstdio>
#include <string>

#include "CommandLine.h"
#include "ExitStatus.h"
#include "Station.h"

#ifdef _WIN32
#include <vector>

#include "WideText.h"
#endif

namespace
{

int stationMain(int argc, char** argv)
{
    FlashOptions options;
    std::string error;
    if (!parseStationCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "q7n4-station: %s\n%s", error.c_str(), stationUsage());
        return EXIT_BAD_COMMAND_LINE;
    }
    if (options.action == FlashOptions::Action::help) {
        std::fputs(stationUsage(), stdout);
        return EXIT_UPDATED;
    }
    if (options.action == FlashOptions::Action::version) {
        std::printf("q7n4-station %s\n", Q7N4_VERSION);
        return EXIT_UPDATED;
    }
    return runStation(options, FlasherChoice::beside, argv[0]);
}

} // namespace

#ifdef _WIN32
// The command line in UTF-16, as Windows keeps it: a folder or record named in Chinese
// arrives whole.
int wmain(int argc, wchar_t** wideArgv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(utf8FromWide(wideArgv[i]));
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return stationMain(argc, argv.data());
}
#else
int main(int argc, char** argv)
{
    return stationMain(argc, argv);
}
#endif
