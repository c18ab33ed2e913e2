/*
 * Measures and cuts UTF-8 text in terminal columns. eachCharacter walks the text one character at
 * a time, using sequenceLength and codePoint, and gives each character a width of 0 (control), 2
 * (East Asian wide) or 1. displayWidth adds these widths up. fitToWidth stops before the first
 * character that would overflow. wrapToWidth uses both to break text into indented lines without
 * dropping any characters.
 */
#include "TextWidth.h"

namespace
{

// The length of the UTF-8 sequence a lead byte starts; 1 for a byte that starts none,
// which then stands for one column of its own.
std::size_t sequenceLength(unsigned char lead)
{
    // A byte from 0xF0 to 0xF7 starts a four-byte sequence, 0xE0 to 0xEF a three-byte one, and
    // 0xC0 to 0xDF a two-byte one. A continuation byte or a byte from 0xF8 up stands alone.
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

unsigned codePoint(const std::string& text, std::size_t at, std::size_t length)
{
    if (length == 1)
        return static_cast<unsigned char>(text[at]);
    // The lead byte keeps its payload bits: 0x7F >> 2 is 0x1F, then 0x0F and 0x07. For "é" (C3
    // A9): 0x03 << 6 | 0x29 = 0xE9.
    unsigned code = static_cast<unsigned char>(text[at]) & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return code;
}

bool isWide(unsigned code)
{
    return (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
           (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
           (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
           (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
}

// Walks the text character by character: (byte length, columns) of each.
template <typename Visit> void eachCharacter(const std::string& text, Visit visit)
{
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = sequenceLength(static_cast<unsigned char>(text[at]));
        // A sequence that runs past the end of the text is taken as one stray byte, so the walk
        // never reads beyond the string.
        if (at + length > text.size())
            length = 1;
        const unsigned code = codePoint(text, at, length);
        // Control characters below 0x20 take no column; a stray byte of 0x80 or more takes one.
        const int columns = code < 0x20 ? 0 : isWide(code) ? 2 : 1;
        if (!visit(at, length, columns))
            return;
        at += length;
    }
}

} // namespace

int displayWidth(const std::string& utf8)
{
    int width = 0;
    eachCharacter(utf8, [&](std::size_t, std::size_t, int columns) {
        width += columns;
        return true;
    });
    return width;
}

std::string fitToWidth(const std::string& utf8, int columns)
{
    int width = 0;
    std::size_t end = 0;
    eachCharacter(utf8, [&](std::size_t at, std::size_t length, int characterColumns) {
        // Characters are kept only while they fit, so a wide character that would straddle the
        // limit is dropped whole.
        if (width + characterColumns > columns)
            return false;
        width += characterColumns;
        end = at + length;
        return true;
    });
    return utf8.substr(0, end);
}

std::vector<std::string> wrapToWidth(const std::string& utf8, int columns,
                                     const std::string& indent)
{
    std::vector<std::string> lines;
    std::string rest = utf8;
    std::string lead;
    for (;;) {
        const int room = columns - displayWidth(lead);
        if (displayWidth(rest) <= room) {
            lines.push_back(lead + rest);
            return lines;
        }
        std::string piece = fitToWidth(rest, room);
        const std::size_t space = piece.find_last_of(' ');
        // The piece is cut at its last space only when something other than a space comes before
        // that space, so the break never leaves an empty line.
        if (space != std::string::npos && piece.find_first_not_of(' ') < space)
            piece.resize(space);
        // This happens when the room is narrower than the first character, or only leading spaces
        // fit.
        if (piece.empty()) // not even one character fits: it goes alone, so the text moves on
            eachCharacter(rest, [&](std::size_t, std::size_t length, int) {
                piece = rest.substr(0, length);
                return false;
            });
        rest.erase(0, piece.size());
        piece.erase(piece.find_last_not_of(' ') + 1);
        lines.push_back(lead + piece);
        // Spaces at the break are dropped from both sides, so the next line starts with a word.
        rest.erase(0, rest.find_first_not_of(' '));
        if (rest.empty())
            return lines;
        // The indent is used only when it leaves at least one column; otherwise later lines start
        // without it.
        if (displayWidth(indent) < columns)
            lead = indent;
    }
}
