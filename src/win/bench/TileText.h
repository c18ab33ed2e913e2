#pragma once

// The station core's snapshot in the bench window's terms: what each tile and the header
// say, in the user's language, and in which colour. Words only: every state, count and
// outcome is the core's.

#include "StationSnapshot.h"
#include "TileView.h"

TileView tileView(const SlotSnapshot& slot, int language);
BenchView benchView(const StationSnapshot& snapshot, int language);

// "1:05" for 65 s, "1:02:03" past the hour.
std::string clockText(double seconds);
// The folder part of a file's path ("C:\\a\\b.csv" -> "C:\\a"); "." when it has none.
std::string folderOf(const std::string& path);
