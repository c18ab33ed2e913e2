#include "CancelWatch.h"

#include <windows.h>

namespace
{
cancel_action registered_cancel = nullptr;

BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        registered_cancel();
        return TRUE;
    default:
        return FALSE;
    }
}
} // namespace

void watchForCancel(cancel_action cancel)
{
    registered_cancel = cancel;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void ignoreBrokenPipe()
{
    // A write to a pipe whose reader has gone fails with ERROR_NO_DATA; no signal ends
    // the program.
}
