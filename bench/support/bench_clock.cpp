#include "bench_clock.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace bench
{

double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double process_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double steal_seconds()
{
    std::FILE* file = std::fopen("/proc/stat", "r");
    unsigned long long user, nice, system, idle, iowait, irq, softirq, steal = 0;
    if (file != nullptr) {
        if (std::fscanf(file, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system,
                        &idle, &iowait, &irq, &softirq, &steal) != 8)
            steal = 0;
        std::fclose(file);
    }
    return static_cast<double>(steal) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string load_average()
{
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    char text[64] = "?";
    if (file != nullptr) {
        if (std::fgets(text, sizeof text, file) == nullptr)
            text[0] = '\0';
        std::fclose(file);
    }
    std::string value(text);
    return value.substr(0, value.find(' '));
}

// A thread that only watches the clock for a while: the share of that time it did not run
// in gaps over 100 us, and the longest gap. A virtual machine whose CPUs are taken away
// unannounced (no steal counted) shows it here, and every paced figure carries it.
void print_machine_gaps(double seconds)
{
    using clock = std::chrono::steady_clock;
    const auto started = clock::now();
    auto last = started;
    double lost_us = 0;
    double longest_us = 0;
    while (clock::now() - started < std::chrono::duration<double>(seconds)) {
        const auto now = clock::now();
        const double gap_us = std::chrono::duration<double, std::micro>(now - last).count();
        last = now;
        if (gap_us > 100) {
            lost_us += gap_us;
            longest_us = std::max(longest_us, gap_us);
        }
    }
    std::printf("    this machine: a thread spinning on the clock for %.0f s lost %.2f%% of it in "
                "gaps over 100 us, the longest %.1f ms\n",
                seconds, 100 * lost_us * 1e-6 / seconds, longest_us / 1000);
}

} // namespace bench
