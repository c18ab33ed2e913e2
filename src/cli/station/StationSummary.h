#pragma once

// The station's last words: a row per phone, or with --continuous a row per port with
// its counts. Rows are cut to the terminal's width when they go to one.

#include <vector>

#include "RunningPhone.h"

void printSummary(const std::vector<RunningPhone>& phones, bool terminal);
void printCounts(const std::vector<RunningPhone>& phones, bool terminal);
