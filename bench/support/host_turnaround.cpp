/*
 * Times the host's turnaround per piece by wrapping read and write at link time: on the watched
 * descriptor, a read whose last byte is 0x55 stamps the clock, and the next write of at least 1024
 * bytes records the elapsed nanoseconds. watch_turnaround arms this and clears old samples;
 * stop_watching_turnaround disarms it and hands the samples over.
 */
#include "host_turnaround.h"

#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <utility>

extern "C" ssize_t __real_read(int fd, void* buffer, size_t count);
extern "C" ssize_t __real_write(int fd, const void* buffer, size_t count);

namespace
{

constexpr uint8_t release_byte = 0x55;
constexpr size_t piece_size = 1024;

// Only the downloading thread does I/O on the watched descriptor, so the rest is its own;
// the descriptor itself is read by every thread's read and write.
std::atomic<int> watched_fd{-1};
bool release_seen = false;
uint64_t released_at_ns = 0;
std::vector<uint32_t> turnarounds_ns;

uint64_t now_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

} // namespace

extern "C" ssize_t __wrap_read(int fd, void* buffer, size_t count)
{
    const ssize_t got = __real_read(fd, buffer, count);
    if (got > 0 && fd == watched_fd.load(std::memory_order_relaxed)) {
        // Only the last byte counts, and every read resets the flag, so a release followed by more
        // bytes in the same read starts no clock.
        release_seen = static_cast<const uint8_t*>(buffer)[got - 1] == release_byte;
        if (release_seen)
            released_at_ns = now_ns();
    }
    return got;
}

extern "C" ssize_t __wrap_write(int fd, const void* buffer, size_t count)
{
    if (fd == watched_fd.load(std::memory_order_relaxed)) {
        if (release_seen && count >= piece_size)
            turnarounds_ns.push_back(uint32_t(now_ns() - released_at_ns));
        // Any write clears the flag, so a shorter write after the release gives that release no
        // sample.
        release_seen = false;
    }
    return __real_write(fd, buffer, count);
}

namespace bench
{

void watch_turnaround(int fd)
{
    turnarounds_ns.clear();
    release_seen = false;
    watched_fd.store(fd);
}

std::vector<uint32_t> stop_watching_turnaround()
{
    watched_fd.store(-1);
    // The moved-from vector is cleared again by the next watch_turnaround.
    return std::move(turnarounds_ns);
}

} // namespace bench
