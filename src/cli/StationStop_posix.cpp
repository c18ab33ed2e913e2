/*
 * Turns SIGINT, SIGTERM and SIGHUP into one flag that the station polls, and ignores SIGPIPE so a
 * write to a closed pipe fails instead of ending the station.
 */
#include "StationStop.h"

#include <signal.h>

#include <csignal>

namespace
{
volatile sig_atomic_t stopRequested = 0;
void requestStop(int)
{
    stopRequested = 1;
}
} // namespace

void watchForStationStop()
{
    struct sigaction stop {
    };
    stop.sa_handler = requestStop;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGHUP, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool stationStopRequested()
{
    return stopRequested != 0;
}

int stationRequestsToPass()
{
    return stopRequested != 0 ? 1 : 0; // each flasher is asked once, with SIGTERM
}
