#include "Latin1.h"

std::string latin1ToUtf8(const uint8_t* bytes, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] < 0x80) {
            text += static_cast<char>(bytes[i]);
        } else {
            text += static_cast<char>(0xC0 | (bytes[i] >> 6));
            text += static_cast<char>(0x80 | (bytes[i] & 0x3F));
        }
    }
    return text;
}
