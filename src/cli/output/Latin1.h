#pragma once

// The phone's identity is bytes, not text: each byte is read as the Latin-1 character of
// its value, so that any identity becomes valid UTF-8 in the stream and the record.

#include <cstddef>
#include <cstdint>
#include <string>

std::string latin1ToUtf8(const uint8_t* bytes, std::size_t count);
