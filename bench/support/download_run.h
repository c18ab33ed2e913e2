#pragma once

// What one timed download brought, and the pieces it is made of.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench
{

constexpr std::size_t PIECE = 1024;

struct download_run {
    bool ok = false;
    double seconds = 0;             // download_image alone
    double cpu_seconds = 0;         // of the thread that ran it
    double far_end_cpu_seconds = 0; // the rest of the process: the phone's thread
    uint64_t host_bytes = 0;        // host to phone during the download
    uint64_t phone_bytes = 0;
    std::vector<uint32_t> piece_periods_us; // paced only, from the emulator
    uint64_t late_replies_us = 0;           // paced only: the emulator's own share
    double steal_seconds = 0;               // the hypervisor's, during the download
    std::vector<uint32_t> turnarounds_ns;   // the host's, release byte read to piece written
};

} // namespace bench
