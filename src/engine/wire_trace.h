#pragma once

// Every byte that crosses the serial line, for a front-end that writes a trace a user can
// send to whoever helps them. The link layer hands each event to the one sink that the
// front-end registered; without a sink (the usual case) an event costs one atomic load.
// The sink runs on the thread that moved the bytes (the update worker), synchronously.

#include <cstddef>
#include <cstdint>

enum class wire_event_kind {
    opened,  // the port was opened at `line_speed`; no bytes
    closed,  // the port was closed; no bytes
    sent,    // host to phone
    received // phone to host
};

struct wire_event {
    wire_event_kind kind;
    const uint8_t* bytes; // `count` bytes, for sent and received
    std::size_t count;
    long line_speed; // for opened
};

using wire_trace_sink = void (*)(const wire_event& event);

void set_wire_trace_sink(wire_trace_sink sink); // nullptr: no trace
void trace_wire(const wire_event& event);
