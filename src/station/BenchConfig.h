#pragma once

// The bench windows' station, made the same way by both (q7n4-bench on Linux and on
// Windows) from their command line: q7n4-bench [--dir DIR] [--record FILE] [--start]
// [PORT...] (parseBenchCommandLine).

#include <string>

#include "CommandLine.h"
#include "StationCore.h"

// The station of a bench window: the q7n4-flash beside `program` (the running program's
// argv[0]) for each phone, the phone cables found and the ports named, phone after phone,
// the record file (defaultBenchRecordPath when none is named), the user's settings, slots
// started only on a firmware file that passed its check, and the core's words in
// `language`. On Windows the folder and the record are made whole paths.
StationConfig benchStationConfig(const FlashOptions& options, const char* program, int language);

// The record file when none is named. Linux: q7n4-bench.csv in DIR, beside program.log, so
// that a bench's records stay with its firmware and its log. Windows: records.csv in
// "Q7N4 bench" in the user's Documents (the folder made when it is missing; empty when
// Windows names no Documents folder), as an installed bench starts in a shared folder.
std::string defaultBenchRecordPath(const std::string& dir);

// A folder or file as the station uses it: a whole path on Windows, where each flasher
// and the record are opened by a process that need not share the window's folder
// (the path as given when it cannot be made whole); as given on Linux.
std::string benchStationPath(const std::string& path);
