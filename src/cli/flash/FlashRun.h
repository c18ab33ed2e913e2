#pragma once

// One update from the command line: the port, the update folder, the same pre-check,
// images, worker and log line as the window, then the exit status of its outcome.

#include "CommandLine.h"

int runUpdate(const FlashOptions& options);
