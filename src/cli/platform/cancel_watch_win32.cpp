#include "CancelWatch.h"

#include <windows.h>

#include <atomic>
#include <thread>

#include "station_cancel_win32.h"

namespace
{

cancel_action registered_cancel = nullptr;
std::atomic<int> stop_requests{0};
std::atomic<int> requests_to_pass{0};
// Ctrl-C and Ctrl-Break that came while they were held, before the watch was up.
std::atomic<int> held_requests{0};

// The system ends the process when the handler of a closing console returns, and about 5 s
// after the event in any case: hold below that. An attempt in its ending (the phone's
// final reply is in) goes on meanwhile: its log line and record are written, its port
// released, and the process ends by itself, cutting the hold short.
constexpr DWORD ENDING_HOLD_MS = 4000;

// No case for a logoff or a shutdown: Windows terminates interactive programs then, and
// gives CTRL_LOGOFF_EVENT and CTRL_SHUTDOWN_EVENT to no console program that loads
// user32.dll, as the flasher does through SetupAPI (the port list).

BOOL WINAPI on_held_event(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    held_requests.fetch_add(1);
    return TRUE;
}

BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        registered_cancel();
        return TRUE;
    case CTRL_CLOSE_EVENT:
        registered_cancel(); // ends the process unless the phone is already updated
        Sleep(ENDING_HOLD_MS);
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL WINAPI on_station_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        // The flashers sit in process groups of their own, which a typed Ctrl-C does not
        // reach: the station passes each one on.
        requests_to_pass.fetch_add(1);
        stop_requests.fetch_add(1);
        return TRUE;
    case CTRL_BREAK_EVENT:
        // A typed Ctrl-Break reaches every process on the console, each flasher too.
        stop_requests.fetch_add(1);
        return TRUE;
    case CTRL_CLOSE_EVENT:
        // Each flasher has the event itself and ends its phone. The station stays to hear
        // them (its end would end them all, through their job) and ends by itself once
        // its last line is out, cutting this hold short.
        stop_requests.fetch_add(1);
        Sleep(ENDING_HOLD_MS + 500);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void holdStopRequests()
{
    SetConsoleCtrlHandler(on_held_event, TRUE);
}

void letStopRequestsThrough()
{
    SetConsoleCtrlHandler(on_held_event, FALSE);
}

void watchForCancel(cancel_action cancel)
{
    registered_cancel = cancel;
    // A flasher of a station keeps the Ctrl-C of its own process group switched off: the
    // station passes each Ctrl-C on through the semaphore below.
    SetConsoleCtrlHandler(on_console_event, TRUE);
    letStopRequestsThrough();
    const int held = held_requests.exchange(0);
    const HANDLE station = openStationCancel();
    if (held == 0 && station == nullptr)
        return;
    std::thread([station, held] {
        for (int i = 0; i < held; ++i)
            registered_cancel();
        while (station != nullptr && WaitForSingleObject(station, INFINITE) == WAIT_OBJECT_0)
            registered_cancel();
    }).detach();
}

void watchForStop()
{
    SetConsoleCtrlHandler(on_station_event, TRUE);
    letStopRequestsThrough();
    const int held = held_requests.exchange(0);
    requests_to_pass.fetch_add(held);
    stop_requests.fetch_add(held);
}

bool stopRequested()
{
    return stop_requests.load() > 0;
}

int stopRequestsToPass()
{
    return requests_to_pass.load();
}

void ignoreBrokenPipe()
{
    // A write to a pipe whose reader has gone fails with ERROR_NO_DATA; no signal ends
    // the program.
}
