#pragma once

// q7n4-flash --trace FILE: a time-stamped account of the wire for whoever helps a user
// whose update failed: every port opening and closing, each direction's bytes with the
// stage of the update, and the stages, notes and outcome between them. Short transfers
// are written byte by byte; longer ones (the 1024-byte pieces of the download) by their
// length and sum. The same transfer repeated (the probe while the phone is off) is one
// line and a count. The file stays under WIRE_TRACE_LIMIT: past it one line says the
// rest of the wire was left out, and only the outcome follows.

#include <cstddef>
#include <string>

constexpr std::size_t WIRE_TRACE_LIMIT = 4 * 1024 * 1024;

// Creates (truncates) the file and registers the engine's wire trace sink; false with
// `error` set when the file cannot be written.
bool startWireTrace(const std::string& path, std::string& error);
// A line of the update's own: "stage NAME" sets the stage the wire lines name; a line
// that starts "outcome " is written even past the limit. Nothing when no trace runs.
void traceNote(const std::string& text);
// Writes out what is buffered: before the process ends.
void flushWireTrace();
