#include "PhoneText.h"

namespace
{

bool continuesCharacter(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

std::string phoneTextShown(const std::string& text)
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
        shown += '.';
    }
    return shown;
}
