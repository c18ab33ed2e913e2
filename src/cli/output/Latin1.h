#pragma once

// The phone's identity is bytes, not text: each byte is read as the Latin-1 character of
// its value, so that any identity becomes valid UTF-8 in the stream and the record.

#include <cstddef>
#include <cstdint>
#include <string>

std::string latin1ToUtf8(const uint8_t* bytes, std::size_t count);

// Such a text as the terminal and the CSV record show it: printable ASCII stays, any
// other character becomes '.', so that no control byte reaches a terminal or a
// spreadsheet and each of the phone's bytes still takes one place.
std::string latin1TextShown(const std::string& text);
