#include "IdentityCheck.h"

#include <cstring>

IdentityVerdict checkIdentity(const uint8_t (&buffer)[IDENTITY_BUFFER_SIZE])
{
    // Only the text before the first zero counts; a buffer without any zero (which
    // the worker never hands in) is searched no further than its end.
    const char* text = reinterpret_cast<const char*>(buffer);
    const std::size_t length = strnlen(text, IDENTITY_BUFFER_SIZE);
    const auto contains = [&](const char* mark) {
        const std::size_t markLength = std::strlen(mark);
        for (std::size_t at = 0; at + markLength <= length; ++at)
            if (std::memcmp(text + at, mark, markLength) == 0)
                return true;
        return false;
    };
    if (!contains(ACCEPTED_MODEL_REGION))
        return IdentityVerdict::wrongRegion;
    if (!contains(ACCEPTED_VERSION_MARK))
        return IdentityVerdict::wrongVersion;
    return IdentityVerdict::accepted;
}
