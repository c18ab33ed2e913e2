#include "CancelWatch.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace
{
cancel_action registered_cancel = nullptr;
}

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
    std::thread([signals] {
        int taken = 0;
        while (sigwait(&signals, &taken) != 0) {
        }
        registered_cancel();
    }).detach();
}
