#pragma once

// The window keeps the user's session from ending while a download writes the phone (a
// phone left half written does not start again); at any other time it lets it end.
// GUI thread only.

#include <windows.h>

// The answer to WM_QUERYENDSESSION: FALSE while a download runs, with the reason shown
// in the system's list of programs that hold the session open; TRUE otherwise.
LRESULT answerSessionEndQuery(HWND window);

// Registers the reason while a download runs and takes it back when it has ended; called
// whenever the worker's changes reach the window, which they do at a download's first
// block and at the attempt's end.
void keepShutdownBlockReasonInStep(HWND window);

// The system calls that register and take back the reason, replaceable by tests that
// watch them (Wine shows the reason nowhere).
struct ShutdownBlockReasonCalls {
    BOOL(WINAPI* create)(HWND window, LPCWSTR reason) = ShutdownBlockReasonCreate;
    BOOL(WINAPI* destroy)(HWND window) = ShutdownBlockReasonDestroy;
};
void setShutdownBlockReasonCalls(const ShutdownBlockReasonCalls& calls);
