#pragma once

// Waiting for a port's output queue to empty. Neither platform has an event for
// "empty", so both serial files look at the queue's count in short pauses, a little
// longer each time, the same way: this one schedule.

#include <functional>

#include "serial_platform.h"

// What one look at the output queue found.
enum class output_queue_state { empty, holding_bytes, line_gone };

// Looks until the queue is empty (ready), the line is gone (hung_up) or the deadline
// has passed with bytes still queued (timed_out).
serial_wait_result wait_output_queue_empty(serial_deadline deadline,
                                           const std::function<output_queue_state()>& look);
