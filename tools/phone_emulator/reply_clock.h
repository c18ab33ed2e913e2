#pragma once

// When the host's bytes reached the phone, so that a reply can leave at the moment a real
// line and cable would deliver it: the phone reads the host's bytes in chunks as they come;
// paced at a baud rate, a byte is through only once it and the bytes before it have crossed
// the wire (10 bits per byte). A reply is due a set latency after the byte that caused it
// is through.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

class reply_clock
{
  public:
    using clock = std::chrono::steady_clock;

    void set_rate(int baud) { baud_ = baud; }

    // `count` more of the host's bytes, read off the line at `at`.
    void received(size_t count, clock::time_point at)
    {
        const clock::time_point wire_start = baud_ > 0 ? std::max(wire_free_, at) : at;
        if (baud_ > 0)
            wire_free_ = wire_start + wire_time(count);
        received_ += count;
        chunks_.push_back({received_, count, wire_start, baud_});
    }

    // The bytes before number `index` (counted from 0 over the phone's life) are used or
    // dropped: their times are no longer needed.
    void forget_before(uint64_t index)
    {
        while (!chunks_.empty() && chunks_.front().end < index)
            chunks_.pop_front();
    }

    // When the host's byte number `index` was through; now when it is not known (nothing
    // received yet).
    clock::time_point through(uint64_t index)
    {
        forget_before(index + 1);
        if (chunks_.empty() || chunks_.front().end - chunks_.front().count > index)
            return clock::now();
        const chunk& holder = chunks_.front();
        if (holder.baud <= 0)
            return holder.start;
        const uint64_t position = index - (holder.end - holder.count);
        return holder.start + wire_time(position + 1, holder.baud);
    }

  private:
    struct chunk {
        uint64_t end;            // bytes received up to and including this chunk
        size_t count;            // bytes in it
        clock::time_point start; // read, or paced: its first byte went onto the wire
        int baud;                // the pace it was received at (0 = none)
    };

    std::chrono::nanoseconds wire_time(uint64_t count) const { return wire_time(count, baud_); }
    static std::chrono::nanoseconds wire_time(uint64_t count, int baud)
    {
        return std::chrono::nanoseconds(static_cast<long long>(count) * 10 * 1000000000LL / baud);
    }

    int baud_ = 0;
    clock::time_point wire_free_{};
    uint64_t received_ = 0;
    std::deque<chunk> chunks_;
};
