#pragma once

// Many phones at once: one q7n4-flash process per port, a line per phone while they
// run, then a summary table. Exit status 0 only when every phone was updated.

#include "CommandLine.h"

// Which program updates each phone: the running one (q7n4-flash --ports), or the
// q7n4-flash beside it (q7n4-station). `self` is the running program's argv[0].
enum class FlasherChoice { self, beside };
int runStation(const FlashOptions& options, FlasherChoice flasher, const char* self);
