/*
 * Writes a time-stamped trace of the serial wire to a file. startWireTrace opens the file, writes
 * a header and then registers onWireEvent as the engine's sink; traceNote adds the update's own
 * lines between wire events. Every entry point locks the single shared TraceState, because wire
 * events may arrive from a thread other than the one writing notes. A run of identical transfers
 * is collapsed into one count line, which is flushed before anything different is written.
 * writeLine enforces the size limit and flushes at most about once a second, except for lines
 * marked to pass.
 */
#include "WireTrace.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "Record.h"
#include "wire_trace.h"

namespace
{

using clock = std::chrono::steady_clock;

// Transfers up to this length are written byte by byte.
constexpr std::size_t SHOWN_IN_FULL = 32;
// Flushing at most once per period keeps the steady stream of download transfers from syncing the
// file on every line.
constexpr auto FLUSH_PERIOD = std::chrono::seconds(1);

// All of this is guarded by lock. lastKind, lastBytes and haveLast describe the transfer that a
// repeat would match.
struct TraceState {
    std::mutex lock;
    std::FILE* file = nullptr;
    clock::time_point startedAt;
    clock::time_point flushedAt;
    std::size_t written = 0;
    bool full = false;
    std::string stage = "-";
    // The last transfer written, and how often it came again since.
    wire_event_kind lastKind = wire_event_kind::opened;
    std::vector<uint8_t> lastBytes;
    bool haveLast = false;
    unsigned long repeats = 0;
    double lastRepeatAt = 0;
};

// Lives until the process ends: the worker may still trace while it exits.
TraceState& state()
{
    // The object is never deleted, so no destructor runs at exit while the worker thread may still
    // be calling into it.
    static TraceState* const instance = new TraceState;
    return *instance;
}

double secondsNow(const TraceState& trace)
{
    return std::chrono::duration<double>(clock::now() - trace.startedAt).count();
}

void writeLine(TraceState& trace, const std::string& line, bool evenWhenFull)
{
    if (trace.full && !evenWhenFull)
        return;
    // The check counts the newline too. The first line that would pass the limit is replaced by
    // one notice, and after that only lines marked evenWhenFull are written.
    if (!evenWhenFull && trace.written + line.size() + 1 > WIRE_TRACE_LIMIT) {
        trace.full = true;
        const std::string last = "[the trace reached its limit of " +
                                 std::to_string(WIRE_TRACE_LIMIT / (1024 * 1024)) +
                                 " MiB: the rest of the wire is left out]\n";
        std::fputs(last.c_str(), trace.file);
        std::fflush(trace.file);
        return;
    }
    std::fputs(line.c_str(), trace.file);
    std::fputc('\n', trace.file);
    trace.written += line.size() + 1;
    const clock::time_point now = clock::now();
    // A line marked to pass the limit is always flushed, so the outcome reaches the file at once.
    if (evenWhenFull || now - trace.flushedAt >= FLUSH_PERIOD) {
        std::fflush(trace.file);
        trace.flushedAt = now;
    }
}

std::string stamped(double seconds, const char* what, const std::string& rest)
{
    char head[48];
    // The time is padded to 12 characters and the word to 5, so the bytes of every line start in
    // the same column.
    std::snprintf(head, sizeof head, "%12.6f  %-5s ", seconds, what);
    return head + rest;
}

void writeRepeats(TraceState& trace)
{
    if (trace.repeats == 0)
        return;
    char text[96];
    std::snprintf(text, sizeof text, "(the same %lu more time%s, the last at %.6f)", trace.repeats,
                  trace.repeats == 1 ? "" : "s", trace.lastRepeatAt);
    // The count line carries the time of the last repeat, not the time of whatever event caused it
    // to be written.
    writeLine(trace, stamped(trace.lastRepeatAt, "", text), false);
    trace.repeats = 0;
}

std::string describeBytes(const uint8_t* bytes, std::size_t count)
{
    std::string text = std::to_string(count) + (count == 1 ? " byte" : " bytes");
    if (count > SHOWN_IN_FULL) {
        // The sum wraps modulo 2^32. For example, 1024 bytes of 0xFF sum to 0x0003fc00.
        uint32_t sum = 0;
        for (std::size_t i = 0; i < count; ++i)
            sum += bytes[i];
        char figures[40];
        std::snprintf(figures, sizeof figures, ", sum 0x%08x", sum);
        return text + figures;
    }
    text += ":";
    for (std::size_t i = 0; i < count; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
        text += hex;
    }
    return text;
}

void onWireEvent(const wire_event& event)
{
    TraceState& trace = state();
    std::lock_guard<std::mutex> hold(trace.lock);
    // Once the limit is reached, wire events are dropped here, though traceNote can still write
    // the outcome.
    if (trace.file == nullptr || trace.full)
        return;
    const double now = secondsNow(trace);
    switch (event.kind) {
    case wire_event_kind::opened:
        writeRepeats(trace);
        // Opening or closing the port ends any run of repeats, so the same probe before and after
        // a reopen is written twice.
        trace.haveLast = false;
        writeLine(trace, stamped(now, "open", std::to_string(event.line_speed) + " baud"), false);
        return;
    case wire_event_kind::closed:
        writeRepeats(trace);
        trace.haveLast = false;
        writeLine(trace, stamped(now, "close", ""), false);
        return;
    case wire_event_kind::sent:
    case wire_event_kind::received:
        break;
    }
    // A repeat must match in direction, length and every byte. The size is compared before memcmp,
    // so no read goes past either buffer.
    if (trace.haveLast && trace.lastKind == event.kind && trace.lastBytes.size() == event.count &&
        std::memcmp(trace.lastBytes.data(), event.bytes, event.count) == 0) {
        ++trace.repeats;
        trace.lastRepeatAt = now;
        return;
    }
    // The pending count is written before the new line, so the lines stay in time order.
    writeRepeats(trace);
    trace.haveLast = true;
    trace.lastKind = event.kind;
    trace.lastBytes.assign(event.bytes, event.bytes + event.count);
    const char* direction = event.kind == wire_event_kind::sent ? "send" : "recv";
    writeLine(trace,
              stamped(now, direction, trace.stage + "  " + describeBytes(event.bytes, event.count)),
              false);
}

} // namespace

bool startWireTrace(const std::string& path, std::string& error)
{
    TraceState& trace = state();
    std::lock_guard<std::mutex> hold(trace.lock);
    // Mode "w" empties any earlier trace at this path.
    trace.file = std::fopen(path.c_str(), "w");
    if (trace.file == nullptr) {
        error = "cannot write the trace " + path + ": " + std::strerror(errno);
        return false;
    }
    trace.startedAt = trace.flushedAt = clock::now();
    writeLine(trace,
              "# q7n4-flash " Q7N4_VERSION " wire trace, started " + recordTimeNow() +
                  "; seconds since the start, send = to the phone, recv = from it; at most " +
                  std::to_string(WIRE_TRACE_LIMIT / (1024 * 1024)) + " MiB",
              false);
    // The sink is registered only after the header is written, so the header is always the first
    // line.
    set_wire_trace_sink(onWireEvent);
    return true;
}

void traceNote(const std::string& text)
{
    static const std::string OUTCOME = "outcome ";
    // Whether the note is the outcome is decided before the lock is taken; it is the one kind of
    // note that passes the limit.
    const bool outcome = text.rfind(OUTCOME, 0) == 0;
    TraceState& trace = state();
    std::lock_guard<std::mutex> hold(trace.lock);
    if (trace.file == nullptr)
        return;
    writeRepeats(trace);
    // A note breaks the run of repeats, so a transfer after the note gets its own line again.
    trace.haveLast = false;
    static const std::string STAGE = "stage ";
    // A "stage NAME" note changes the stage named on every later send and recv line.
    if (text.rfind(STAGE, 0) == 0)
        trace.stage = text.substr(STAGE.size());
    writeLine(trace, stamped(secondsNow(trace), "note", text), outcome);
}

void flushWireTrace()
{
    TraceState& trace = state();
    std::lock_guard<std::mutex> hold(trace.lock);
    if (trace.file != nullptr)
        std::fflush(trace.file);
}
