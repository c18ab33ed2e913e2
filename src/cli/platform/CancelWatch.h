#pragma once

// Ctrl-C, SIGTERM and SIGHUP, the terminal closing (on Windows: Ctrl-C, Ctrl-Break, the
// console closing, a logoff and a shutdown) as the command line takes them.

// The flasher: they end an update the way the window's Exit does. `cancel` runs on a
// thread of its own for each of them, and either ends the process or returns to let the
// next one come (a signal once the phone is updated lets the ending go on, a second one
// must still be heard). On Windows a station's cancel event is one more of them, and the
// console closing, a logoff or a shutdown holds the process, within the system's grace
// period, until an attempt in its ending is done. Start it before any other thread exists.
using cancel_action = void (*)();
void watchForCancel(cancel_action cancel);

// The station: they only set a flag that its loop reads (stopRequested); each flasher
// gets its own cancel from the station. A wait for the flashers' output returns early.
void watchForStop();
bool stopRequested();
// How many of the requests the station passes on to each flasher itself: those the
// system did not also deliver to the flashers directly (POSIX: the first, as SIGTERM;
// Windows: each Ctrl-C, which does not reach the flashers' own process groups).
int stopRequestsToPass();

// A reader that goes away (a closed pipe) must not end the program half-way: writing to
// it fails instead.
void ignoreBrokenPipe();
