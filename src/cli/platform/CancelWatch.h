#pragma once

// Ctrl-C, SIGTERM and SIGHUP, the terminal closing (on Windows: Ctrl-C, Ctrl-Break and
// closing the console) as the command line takes them.

// The flasher: they end an update the way the window's Exit does. `cancel` runs on a
// thread of its own for each of them, and either ends the process or returns to let the
// next one come (a signal once the phone is updated lets the ending go on, a second one
// must still be heard). Start it before any other thread exists.
using cancel_action = void (*)();
void watchForCancel(cancel_action cancel);

// The station: they only set a flag that its loop reads (stopRequested); each flasher
// gets its own cancel from the station. A wait for the flashers' output returns early.
void watchForStop();
bool stopRequested();

// A reader that goes away (a closed pipe) must not end the program half-way: writing to
// it fails instead.
void ignoreBrokenPipe();
