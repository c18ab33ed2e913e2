/*
 * Converts the phone's identity bytes to UTF-8 text, and that text to a form that shows one
 * printable character per byte.
 */
#include "Latin1.h"

std::string latin1ToUtf8(const uint8_t* bytes, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] < 0x80) {
            text += static_cast<char>(bytes[i]);
        } else {
            // A byte of 0x80 or more takes two UTF-8 bytes: 0xE9 gives C3 A9.
            text += static_cast<char>(0xC0 | (bytes[i] >> 6));
            text += static_cast<char>(0x80 | (bytes[i] & 0x3F));
        }
    }
    return text;
}

namespace
{

bool continuesCharacter(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

std::string latin1TextShown(const std::string& text)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[at++]);
        if (lead >= 0x20 && lead < 0x7F) {
            shown += static_cast<char>(lead);
            continue;
        }
        // One '.' per character: the bytes that continue a lead byte's character go with it.
        if (lead >= 0xC0)
            while (at < text.size() && continuesCharacter(static_cast<unsigned char>(text[at])))
                ++at;
        // Example: "A", then C3 A9, then 0x01 shows as "A..", so the é and the control byte each
        // take one place.
        shown += '.';
    }
    return shown;
}
