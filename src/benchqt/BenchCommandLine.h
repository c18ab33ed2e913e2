#pragma once

// q7n4-bench [--dir DIR] [--record FILE] [--start] [PORT...]: the station's options, and
// --start to start every slot as the window opens.

#include <string>
#include <vector>

struct BenchOptions {
    enum class Action { run, help, version } action = Action::run;
    std::string dir = ".";
    std::string record; // empty: the default record file in DIR
    bool start = false;
    std::vector<std::string> ports;
};

// False with `error` set when the line is not understood.
bool parseBenchCommandLine(int argc, const char* const* argv, BenchOptions& options,
                           std::string& error);
const char* benchUsage();

// The record file when none is named: q7n4-bench.csv in the work folder, beside
// program.log, so that a bench's records stay with its firmware and its log.
std::string defaultRecordFile(const std::string& dir);
