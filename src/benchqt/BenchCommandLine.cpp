#include "BenchCommandLine.h"

#include <CLI/CLI.hpp>
#include <filesystem>

const char* benchUsage()
{
    return "usage: q7n4-bench [--dir DIR] [--record FILE] [--start] [PORT...]\n"
           "  --dir DIR      the folder with the firmware file and boot921.hex (default: .)\n"
           "  --record FILE  a line per attempt appended (CSV; JSON lines for .jsonl)\n"
           "                 (default: q7n4-bench.csv in DIR)\n"
           "  --start        start every slot as the window opens\n"
           "  PORT...        ports to give a slot each, beside the phone cables found\n";
}

bool parseBenchCommandLine(int argc, const char* const* argv, BenchOptions& options,
                           std::string& error)
{
    CLI::App parser("q7n4-bench");
    parser.set_help_flag();
    bool help = false, version = false;
    parser.add_flag("-h,--help", help);
    parser.add_flag("--version", version);
    parser.add_option("--dir", options.dir);
    parser.add_option("--record", options.record);
    parser.add_flag("--start", options.start);
    parser.add_option("ports", options.ports);
    try {
        parser.parse(argc, argv);
    } catch (const CLI::ParseError& failure) {
        error = failure.what();
        return false;
    }
    if (help)
        options.action = BenchOptions::Action::help;
    else if (version)
        options.action = BenchOptions::Action::version;
    return true;
}

std::string defaultRecordFile(const std::string& dir)
{
    return (std::filesystem::path(dir) / "q7n4-bench.csv").string();
}
