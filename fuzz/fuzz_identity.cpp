// The identity check over arbitrary 256-byte blocks: it must never read past the
// buffer and must agree with a plain search of the text before the first zero.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "IdentityCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t buffer[IDENTITY_BUFFER_SIZE] = {};
    std::memcpy(buffer, data, size < 256 ? size : 256);

    const std::string text(reinterpret_cast<const char*>(buffer));
    IdentityVerdict expected = IdentityVerdict::accepted;
    if (text.find(ACCEPTED_MODEL_REGION) == std::string::npos)
        expected = IdentityVerdict::wrongRegion;
    else if (text.find(ACCEPTED_VERSION_MARK) == std::string::npos)
        expected = IdentityVerdict::wrongVersion;
    if (checkIdentity(buffer) != expected)
        std::abort();
    return 0;
}
