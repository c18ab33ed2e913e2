#include "CancelWatch.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>

#include <thread>
#endif

namespace
{
cancel_action registered_cancel = nullptr;
}

#ifdef _WIN32

namespace
{
BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        registered_cancel();
        return TRUE;
    default:
        return FALSE;
    }
}
} // namespace

void watchForCancel(cancel_action cancel)
{
    registered_cancel = cancel;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

#else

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

#endif
