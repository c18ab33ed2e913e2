#pragma once

// Ctrl-C, SIGTERM and SIGHUP, the terminal closing (on Windows: Ctrl-C, Ctrl-Break and the
// console closing) as the command line takes them.

// The flasher: from the first line of its main they are held, so that one that comes
// before the watch is up waits for it and cancels (status 9) instead of ending the process
// by the system's default. letStopRequestsThrough gives them back their default for the
// runs that watch for none (help, the port list) and before a station's watchForStop.
void holdStopRequests();
void letStopRequestsThrough();

// They end an update the way the window's Exit does. `cancel` runs on a thread of its own
// for each of them, and either ends the process or returns to let the next one come (a
// signal once the phone is updated lets the ending go on, a second one must still be
// heard). On Windows a station's request is one more of them, and the console closing
// holds the process, within the system's grace period, until an attempt in its ending is
// done. Start it before any other thread exists.
using cancel_action = void (*)();
void watchForCancel(cancel_action cancel);

// The station: they only count the requests, which its loop reads (stopRequested). A
// wait for the flashers' output returns early.
void watchForStop();
bool stopRequested();
// How many of the requests so far the station passes on to each flasher itself, one each:
// every flasher sits in a process group of its own, which no request typed at the terminal
// reaches. POSIX: every Ctrl-C, SIGTERM and SIGHUP. Windows: every Ctrl-C; a typed
// Ctrl-Break and the console closing reach every flasher directly.
int stopRequestsToPass();

// A reader that goes away (a closed pipe) must not end the program half-way: writing to
// it fails instead.
void ignoreBrokenPipe();
