#pragma once

// What the clocks and the machine say during a benchmark run.

#include <chrono>
#include <string>

namespace bench
{

double thread_cpu_seconds();
double process_cpu_seconds();
// Time the hypervisor gave this machine's CPUs to others (all CPUs together).
double steal_seconds();
double seconds_since(std::chrono::steady_clock::time_point start);
std::string load_average();
// Spins on the clock for a while and prints how much of that time the thread did not run.
void print_machine_gaps(double seconds);

} // namespace bench
