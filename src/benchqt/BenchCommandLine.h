#pragma once

// q7n4-bench [--dir DIR] [--record FILE] [--start] [PORT...]: the station's options, and
// --start to start every slot as the window opens. The line is read by the command
// line's own parser (parseBenchCommandLine), as the Windows bench window reads it.

#include <string>

const char* benchUsage();

// The record file when none is named: q7n4-bench.csv in the work folder, beside
// program.log, so that a bench's records stay with its firmware and its log.
std::string defaultRecordFile(const std::string& dir);
