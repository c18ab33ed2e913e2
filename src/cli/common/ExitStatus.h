#pragma once

// The exit status of q7n4-flash, one per way an update can end; documented in the
// bench guide (docs/bench.md) and the manual page, relied on by scripts and by q7n4-station.

#include "Outcomes.h"

enum ExitStatus : int {
    EXIT_UPDATED = 0,
    EXIT_BAD_COMMAND_LINE = 2,
    EXIT_FIRMWARE_FILES = 3, // the firmware file or boot921.hex is missing or wrong
    EXIT_NO_ANSWER = 4,      // the phone's boot ROM never answered
    EXIT_CONNECT_FAILED = 5, // the port cannot be opened, or the connect failed
    EXIT_WRONG_REGION = 6,
    EXIT_WRONG_VERSION = 7,
    EXIT_DOWNLOAD_FAILED = 8,
    EXIT_CANCELLED = 9, // Ctrl-C, SIGTERM or SIGHUP
    // The phone is updated, but its line could not be written to program.log.
    EXIT_UPDATED_WITHOUT_LOG = 10,
};

// q7n4-station: 0 only when every phone was updated.
constexpr int EXIT_SOME_PHONE_FAILED = 1;

ExitStatus exitStatusFor(UpdateOutcome outcome);

// The word that names an ending in the JSON stream and the station's table.
const char* exitStatusName(int status);
