#include "CancelWatch.h"

#include <windows.h>

#include <thread>

#include "StationCancel.h"

namespace
{

cancel_action registered_cancel = nullptr;

// The system ends the process when the handler of a closing console, a logoff or a
// shutdown returns, and about 5 s after the event in any case. An attempt in its ending
// (the phone's final reply is in) goes on meanwhile: its log line and record are written,
// the port released, and the process ends by itself, cutting this hold short.
constexpr DWORD ENDING_HOLD_MS = 4000;

BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        registered_cancel();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        registered_cancel(); // ends the process unless the phone is already updated
        Sleep(ENDING_HOLD_MS);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void watchForCancel(cancel_action cancel)
{
    registered_cancel = cancel;
    // A flasher of a station sits in a process group of its own, where a Ctrl-C typed in
    // the console does not reach: the station passes each on, by Ctrl-Break or its event.
    SetConsoleCtrlHandler(on_console_event, TRUE);
    if (const HANDLE station = openStationCancel()) {
        std::thread([station] {
            while (WaitForSingleObject(station, INFINITE) == WAIT_OBJECT_0)
                registered_cancel();
        }).detach();
    }
}
