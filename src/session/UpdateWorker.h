#pragma once

// One update attempt, run on a worker thread of its own: connect, identity check,
// download, then the outcome through the UpdateView.

#include "Outcomes.h"

class UpdateView;

// When an attempt starts to hold off sleep (KeepAwake.h); it lets go at the attempt's end
// either way. The window: at the attempt's start, its wait for the phone being bounded and
// the user in front of it. The command line: once the phone's boot ROM answers, since
// --wait and a station's ports may wait for a phone for hours. Set before any attempt.
enum class SleepHeldFrom { attemptStart, phoneAnswer };
void holdOffSleepFrom(SleepHeldFrom from);

// Body of the worker thread; arg is unused. Works on the port named by PortName.
void UpdateWorker(void* arg);

// The ending steps of an attempt with this outcome: its texts, bar and box in their
// order, then the port released and the window unlocked.
void endAttempt(UpdateView& view, UpdateOutcome outcome);
