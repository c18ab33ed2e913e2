#pragma once

// CPU time of the calling thread, fine enough for a wait that should cost microseconds.
//
// Windows' own thread times advance in 10-15 ms ticks, and under Wine they come from
// the same ticks. Under Wine, though, each Windows thread is a Linux thread, and the
// Linux clock of the thread's CPU time counts nanoseconds: it is read with the Linux
// system call itself (Wine passes a native syscall instruction to the kernel). Only
// under Wine, recognised by ntdll's wine_get_version; elsewhere the Windows ticks.

#include <windows.h>

struct thread_cpu_reading {
    double ms;         // -1 when it cannot be read
    bool fine_grained; // the Linux clock (under Wine), not Windows' ticks
};

inline bool running_under_wine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

inline double linux_thread_cpu_ms()
{
    constexpr long LINUX_CLOCK_GETTIME = 228;      // x86-64 system call number
    constexpr long LINUX_CLOCK_THREAD_CPUTIME = 3; // CLOCK_THREAD_CPUTIME_ID
    struct {
        long long seconds;
        long long nanoseconds;
    } reading{};
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(LINUX_CLOCK_GETTIME), "D"(LINUX_CLOCK_THREAD_CPUTIME), "S"(&reading)
                 : "rcx", "r11", "memory");
    if (result != 0)
        return -1;
    return static_cast<double>(reading.seconds) * 1e3 +
           static_cast<double>(reading.nanoseconds) / 1e6;
}

inline double windows_thread_cpu_ms()
{
    FILETIME created, ended, kernel, user;
    if (GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user) == 0)
        return -1;
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0; // 100 ns units
}

inline thread_cpu_reading thread_cpu_now()
{
    static const bool under_wine = running_under_wine();
    return under_wine ? thread_cpu_reading{linux_thread_cpu_ms(), true}
                      : thread_cpu_reading{windows_thread_cpu_ms(), false};
}
