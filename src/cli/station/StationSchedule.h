#pragma once

// When each port's attempts end and start again: its record line, and with --continuous
// its count and the wait for the next phone.

#include <string>
#include <vector>

#include "Record.h"
#include "RunningPhone.h"

// Takes an attempt that has ended: its line in the record (when one is kept), and with
// `continuous` its count and the next start. An attempt that a stop ended before any
// phone answered is no phone.
void attemptEnded(RunningPhone& running, RecordFile* record, bool continuous, bool stopping);

// --continuous: starts the flashers whose next start has come.
void restartDue(std::vector<RunningPhone>& phones, const std::string& flasher,
                const std::string& dir);
