#include "CancelWatch.h"

#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <thread>

namespace
{
cancel_action registered_cancel = nullptr;
volatile sig_atomic_t stop_requested = 0;

void request_stop(int)
{
    stop_requested = 1;
}
} // namespace

void watchForCancel(cancel_action cancel)
{
    registered_cancel = cancel;
    // Blocked in every thread, taken by one: the action runs in a thread's normal
    // context, not in a signal handler, so it may lock and write.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // The thread lives as long as the process: the signals stay blocked for good, so
    // only it can ever take them.
    std::thread([signals] {
        for (;;) {
            int taken = 0;
            if (sigwait(&signals, &taken) == 0)
                registered_cancel();
        }
    }).detach();
}

void watchForStop()
{
    // No SA_RESTART: the station's wait for output returns with EINTR and sees the flag.
    struct sigaction stop {
    };
    stop.sa_handler = request_stop;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGHUP, &stop, nullptr);
}

bool stopRequested()
{
    return stop_requested != 0;
}

int stopRequestsToPass()
{
    return stop_requested != 0 ? 1 : 0;
}

void ignoreBrokenPipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}
