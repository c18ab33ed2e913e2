#include "KeepAwake_win32.h"

#include <atomic>

#include "KeepAwake.h"

namespace
{

std::atomic<ExecutionStateCall> setExecutionState{SetThreadExecutionState};

} // namespace

void setExecutionStateCall(ExecutionStateCall call)
{
    setExecutionState.store(call != nullptr ? call : SetThreadExecutionState);
}

// Serial traffic is no activity to Windows: without this the idle timer suspends the
// machine in the middle of a download. The request belongs to the calling thread and
// lasts until the thread resets it.
KeepAwake::KeepAwake()
{
    holding_ = setExecutionState.load()(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
    // The lid's and the keys' actions are the user's power settings: nothing to ask for.
    holdingLidAndKeys_ = holding_;
}

KeepAwake::~KeepAwake()
{
    if (holding_)
        setExecutionState.load()(ES_CONTINUOUS);
}
