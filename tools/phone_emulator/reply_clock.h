#pragma once

// When a reply may go out: after the bytes the host sent before it have crossed the wire
// (10 bits per byte at the paced rate), plus the configured delay of a slow phone.

#include <algorithm>
#include <chrono>
#include <cstddef>

class reply_clock
{
  public:
    using clock = std::chrono::steady_clock;

    void set_rate(int baud) { baud_ = baud; }
    void set_delay(std::chrono::milliseconds delay) { delay_ = delay; }

    void received(size_t count, clock::time_point at)
    {
        if (baud_ <= 0)
            return;
        const auto wire_time =
            std::chrono::nanoseconds(static_cast<long long>(count) * 10 * 1000000000LL / baud_);
        wire_free_ = std::max(wire_free_, at) + wire_time;
    }

    clock::time_point due(bool delayed) const
    {
        const clock::time_point ready =
            baud_ > 0 ? std::max(clock::now(), wire_free_) : clock::now();
        return delayed ? ready + delay_ : ready;
    }

  private:
    int baud_ = 0;
    std::chrono::milliseconds delay_{0};
    clock::time_point wire_free_{};
};
