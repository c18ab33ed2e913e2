#pragma once

// The system call that keeps Windows up, replaceable by tests that watch what an attempt
// asks for and when (the request itself shows nowhere under Wine).

#include <windows.h>

using ExecutionStateCall = EXECUTION_STATE(WINAPI*)(EXECUTION_STATE flags);

// nullptr: the system's own SetThreadExecutionState.
void setExecutionStateCall(ExecutionStateCall call);
