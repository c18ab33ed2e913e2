#pragma once

// The station's last words: a row per phone, or with --continuous every failed phone of
// the run and then a row per port with its counts. Rows are cut to the terminal's width
// when they go to one; a failed phone's row is wrapped instead, since its words say what
// to do with the phone.

#include "StationSnapshot.h"

void printSummary(const StationSnapshot& view, bool terminal);
void printCounts(const StationSnapshot& view, bool terminal);
