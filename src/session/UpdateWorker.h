#pragma once

// One update attempt, run on a worker thread of its own: connect, identity check,
// download, then the outcome through the UpdateView.

#include "Outcomes.h"

class UpdateView;

// Body of the worker thread; arg is unused. Works on the port named by PortName.
void UpdateWorker(void* arg);

// The ending steps of an attempt with this outcome: its texts, bar and box in their
// order, then the port released and the window unlocked.
void endAttempt(UpdateView& view, UpdateOutcome outcome);
