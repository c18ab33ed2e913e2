#pragma once

// The system's own account of the last serial call that failed: which call, and its
// errno (POSIX) or GetLastError() value (Windows). The engine's result codes say what
// went wrong with the phone; this says what the system said, for the message a user
// sends to whoever helps them ("permission denied", "the device was removed").
//
// One process drives one cable, and one attempt at a time: the worker notes failures,
// the front-end reads the note after the attempt. connect_phone forgets the last
// attempt's note when it starts.

#include <atomic>
#include <string>

struct serial_failure {
    const char* call = nullptr; // the platform call that failed, nullptr: none noted
    int code = 0;               // errno, or GetLastError()
};

// Notes a failed call, keeping `code` as the caller read it (errno or GetLastError()
// must be read before any other call can change it).
void serial_note_failure(const char* call, int code);
serial_failure serial_last_failure();
void serial_forget_failure();

// The code's symbolic name ("ENOENT", "ERROR_ACCESS_DENIED"), or "error <n>" where the
// platform file knows no name for it. Implemented by the serial platform file.
std::string serial_failure_name(const serial_failure& failure);
// The system's own words for the code, in its language, one line, no trailing period.
std::string serial_failure_text(const serial_failure& failure);
