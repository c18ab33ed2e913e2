/*
 * Keeps one registered sink in an atomic, and passes each traced event to it synchronously, or
 * drops the event when no sink is set.
 */
#include "wire_trace.h"

#include <atomic>

namespace
{
std::atomic<wire_trace_sink> registered_sink{nullptr};
}

void set_wire_trace_sink(wire_trace_sink sink)
{
    registered_sink.store(sink);
}

void trace_wire(const wire_event& event)
{
    if (const wire_trace_sink sink = registered_sink.load(std::memory_order_relaxed))
        sink(event);
}
