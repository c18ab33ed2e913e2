#pragma once

// The host's own turnaround per piece, measured at the port without a hook in the engine:
// the benchmark that uses it is linked with read and write wrapped (--wrap), and on the one
// watched descriptor a read that brings the release byte 0x55 starts the clock and the
// next write of a whole 1024-byte piece stops it. What lies between is the host's alone:
// its handshake check, its wait for the output queue and its call to write.

#include <cstdint>
#include <vector>

namespace bench
{

// Watches `fd` from now on (the port the host downloads through); earlier samples go.
// Call from the thread that downloads: the samples belong to it.
void watch_turnaround(int fd);
// Stops watching; the turnarounds seen, in nanoseconds.
std::vector<uint32_t> stop_watching_turnaround();

} // namespace bench
