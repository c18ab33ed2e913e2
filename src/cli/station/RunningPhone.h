#pragma once

// A port of the station: its flasher process, what the station knows of its phone, and
// with --continuous its count of phones.

#include <string>

#include "Processes.h"
#include "StationPhone.h"

struct RunningPhone {
    StationPhone phone;
    ChildProcess flasher;
    std::string pending;    // the flasher's output after its last whole line
    std::string shownStage; // what the plain lines last said of it
    // --continuous: the phones of this port so far, and when the next wait starts.
    int updated = 0, failed = 0;
    bool restartPending = false;
    StationPhone::clock::time_point restartAt{};
    std::string lastOutcome;
};
