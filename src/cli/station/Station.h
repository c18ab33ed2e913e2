#pragma once

// Many phones at once: one q7n4-flash process per port, a line per phone while they
// run, then a summary table. Exit status 0 only when every phone was updated.

#include "CommandLine.h"
#include "FlasherSupervision.h"

int runStation(const FlashOptions& options, FlasherChoice flasher, const char* self);
