#pragma once

// The user's wish to stop the station: Ctrl-C, SIGTERM and SIGHUP (on Windows: Ctrl-C,
// Ctrl-Break, the console closing, a logoff and a shutdown). No new phone is started; the
// running ones are cancelled.

void watchForStationStop();
bool stationStopRequested();
// How many of the requests the station passes on to its flashers itself: those the
// system did not also deliver to each flasher directly.
int stationRequestsToPass();
