#pragma once

// One update attempt, run on a worker thread of its own: connect, identity check,
// download, then the outcome in the window through the UpdateView.

enum class UpdateOutcome { noAnswer, connectFailed, wrongRegion, wrongVersion, downloadFailed, success };

// Body of the worker thread; arg is unused. Works on the port named by PortName.
void UpdateWorker(void* arg);
