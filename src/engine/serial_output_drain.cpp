#include "serial_output_drain.h"

#include <algorithm>
#include <chrono>
#include <thread>

serial_wait_result wait_output_queue_empty(serial_deadline deadline,
                                           const std::function<output_queue_state()>& look)
{
    // 100 µs first, then a quarter longer each time, never more than 1 ms: a short
    // block is seen to leave at once, a long one costs few looks.
    constexpr long first_pause_us = 100;
    constexpr long longest_pause_us = 1000;
    long pause_us = first_pause_us;
    for (;;) {
        switch (look()) {
        case output_queue_state::empty:
            return serial_wait_result::ready;
        case output_queue_state::line_gone:
            return serial_wait_result::hung_up;
        case output_queue_state::holding_bytes:
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - serial_clock::now())
                .count();
        if (left <= 0)
            return serial_wait_result::timed_out;
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::min<long long>(pause_us, static_cast<long long>(left))));
        pause_us = std::min(longest_pause_us, pause_us + pause_us / 4);
    }
}
