#include "StationStop.h"

#include <windows.h>

#include <atomic>

namespace
{

std::atomic<int> stopRequests{0};
std::atomic<int> requestsToPass{0};
// Below the system's grace period for a closing console (about 5 s), as in each flasher.
constexpr DWORD ENDING_HOLD_MS = 4500;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        // The flashers sit in process groups of their own, which a typed Ctrl-C does not
        // reach: the station passes each one on.
        requestsToPass.fetch_add(1);
        stopRequests.fetch_add(1);
        return TRUE;
    case CTRL_BREAK_EVENT:
        // A typed Ctrl-Break reaches every process on the console, each flasher too.
        stopRequests.fetch_add(1);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Each flasher has the event itself and ends its phone; the station stays to
        // hear them (its end would end them all, through the job) and ends by itself
        // once its last line is out, cutting this hold short.
        stopRequests.fetch_add(1);
        Sleep(ENDING_HOLD_MS);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void watchForStationStop()
{
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool stationStopRequested()
{
    return stopRequests.load() > 0;
}

int stationRequestsToPass()
{
    return requestsToPass.load();
}
