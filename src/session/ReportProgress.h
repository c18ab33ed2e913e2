#pragma once

#include <cstdint>

// The progress observer the worker registers for its port: moves the bar, then
// sets the status text. Values outside 0..257 change nothing.
void ReportProgress(int32_t value);

// Bar position for a reported value, or -1 when the value changes nothing.
int progressPosition(int32_t value);
