#pragma once

// The engine never shows anything itself. Where it must tell the user something
// (the HEX bound messages), it hands the text and caption to the sink that the
// window (or a test) registered. Without a sink the message is dropped.
using message_sink = void (*)(const char* text, const char* caption);

void set_message_sink(message_sink sink);
void show_engine_message(const char* text, const char* caption);
