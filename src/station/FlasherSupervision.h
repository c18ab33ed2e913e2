#pragma once

// A slot's flasher: one q7n4-flash process per phone, started, read line by line and
// reaped.

#include <functional>
#include <string>

#include "Processes.h"
#include "StationPhone.h"

// Which program updates each phone: the running one (q7n4-flash --ports), or the
// q7n4-flash beside it (q7n4-station). `self` is the running program's argv[0].
enum class FlasherChoice { self, beside };
std::string flasherPath(FlasherChoice choice, const char* self);

// A flasher and what the station knows of its phone.
struct RunningFlasher {
    StationPhone phone;
    ChildProcess flasher;
    std::string pending; // the flasher's output after its last whole line
};

// Starts the port's flasher, in its JSON form; with `continuous` it waits for the next
// phone, however long. False when it could not start: the phone has ended, its message
// says why.
bool startFlasher(RunningFlasher& running, const std::string& flasher, const std::string& dir,
                  bool continuous);

// Takes what the flasher's output holds now: each whole line goes to the phone and to
// `shown`; at the output's end the process is reaped and the phone has ended. True when
// anything came.
bool takeFlasherOutput(RunningFlasher& running,
                       const std::function<void(const std::string&)>& shown);
