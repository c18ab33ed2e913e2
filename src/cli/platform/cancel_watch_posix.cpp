#include "CancelWatch.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "stop_signals_posix.h"

namespace
{
cancel_action registered_cancel = nullptr;
// Counted in a handler: lock-free, so safe there.
std::atomic<int> stop_requests{0};
static_assert(std::atomic<int>::is_always_lock_free);

void request_stop(int)
{
    stop_requests.fetch_add(1);
}

} // namespace

void holdStopRequests()
{
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void letStopRequestsThrough()
{
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

void watchForCancel(cancel_action cancel)
{
    registered_cancel = cancel;
    // Blocked in every thread, taken by one: the action runs in a thread's normal
    // context, not in a signal handler, so it may lock and write. One that came while
    // they were held is taken at once.
    const sigset_t signals = stopSignals();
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
    // No SA_RESTART: the station's wait for output returns with EINTR and sees the count.
    struct sigaction stop {
    };
    stop.sa_handler = request_stop;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGHUP, &stop, nullptr);
    letStopRequestsThrough();
}

bool stopRequested()
{
    return stop_requests.load() > 0;
}

int stopRequestsToPass()
{
    return stop_requests.load();
}

void ignoreBrokenPipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}
