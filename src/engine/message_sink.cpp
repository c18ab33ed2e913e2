/*
 * Keeps one registered message callback and forwards engine messages to it.
 */
#include "message_sink.h"

#include <atomic>

namespace {
std::atomic<message_sink> registered_sink{nullptr};
}

void set_message_sink(message_sink sink) { registered_sink.store(sink); }

void show_engine_message(const char* text, const char* caption)
{
    // Loading once means a concurrent set_message_sink cannot null the sink between the check and
    // the call.
    if (message_sink sink = registered_sink.load())
        sink(text, caption);
}
