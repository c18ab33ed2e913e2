#pragma once

#include <cstdint>

// The identity buffer: the phone's 256-byte block followed by zeros, so it always
// reads as a zero-terminated text.
constexpr int IDENTITY_BUFFER_SIZE = 300;
constexpr char ACCEPTED_MODEL_REGION[] = "Q7N4-KRV-TW";
constexpr char ACCEPTED_VERSION_MARK[] = "-V";

enum class IdentityVerdict { accepted, wrongRegion, wrongVersion };

// Looks for the model and region, then for the version mark, each from the start
// of the text (the part of the buffer before its first zero byte).
IdentityVerdict checkIdentity(const uint8_t (&buffer)[IDENTITY_BUFFER_SIZE]);
