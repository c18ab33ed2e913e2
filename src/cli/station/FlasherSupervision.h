#pragma once

// The station's flashers: one q7n4-flash process per port, started, read line by line
// and reaped.

#include <functional>
#include <string>

#include "RunningPhone.h"

// Which program updates each phone: the running one (q7n4-flash --ports), or the
// q7n4-flash beside it (q7n4-station). `self` is the running program's argv[0].
enum class FlasherChoice { self, beside };
std::string flasherPath(FlasherChoice choice, const char* self);

// Starts the port's flasher, in its JSON form; with `continuous` it waits for the next
// phone, however long. False when it could not start: the phone has ended, its message
// says why.
bool startFlasher(RunningPhone& running, const std::string& flasher, const std::string& dir,
                  bool continuous);

// Takes what the flasher's output holds now: each whole line goes to the phone and to
// `shown`; at the output's end the process is reaped and the phone has ended.
void takeFlasherOutput(RunningPhone& running,
                       const std::function<void(RunningPhone&, const std::string&)>& shown);
