#pragma once

// The signals that ask a program to stop: Ctrl-C, kill's default and the terminal closing.
// The cancel watch takes them; the station hands them to each flasher blocked.

#include <signal.h>

inline sigset_t stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}
