// Feeds arbitrary record lines to the HEX parser, for both targets: nothing may be
// read or written outside the record and the two image buffers.
#include <cstdint>
#include <string>

#include "image.h"
#include "image_hex.h"
#include "message_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialised = [] {
        set_message_sink([](const char*, const char*) {});
        image_init();
        return true;
    }();
    (void)initialised;
    if (size == 0)
        return 0;
    // The first byte picks the target; the rest is split into lines at '\n'.
    const uint8_t target = data[0] & 1 ? HEX_TARGET_BOOT : 0;
    std::string line;
    for (size_t at = 1; at <= size; ++at) {
        if (at == size || data[at] == '\n') {
            hex_parse_line(target, line.c_str());
            line.clear();
        } else {
            line.push_back(static_cast<char>(data[at]));
        }
    }
    return 0;
}
