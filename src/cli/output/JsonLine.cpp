/*
 * Writes and reads the stream's flat one-line JSON objects without a library. JsonLine appends
 * each key and value to a body that str() closes with a brace. Every text value passes through
 * escaping that yields valid JSON for any input bytes. parseJsonLine reads one flat object back
 * into a name-to-value map, using a small cursor over the line. Strings are unescaped to UTF-8,
 * while numbers, true, false and null are kept as their written text.
 */
#include "JsonLine.h"

#include <cstdio>

namespace
{

void appendEscaped(std::string& out, unsigned char c)
{
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
        char code[8];
        std::snprintf(code, sizeof code, "\\u%04x", c);
        out += code;
    } else {
        out += static_cast<char>(c);
    }
}

void appendUtf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The length of the well-formed UTF-8 character at `at` (shortest form, no surrogates,
// at most U+10FFFF), or 0 when the bytes there are no such character.
std::size_t validUtf8Length(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    // C0 and C1 could only give overlong forms of ASCII, so two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 needs A0 or more, so no three-byte form encodes what two bytes could: E0 80 80 fails.
        // ED stops at 9F, which keeps out the surrogates.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 needs 90 or more against overlong forms, and F4 stops at 8F, the bound of U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length check comes first, so byte(1) is never read past the end of the text.
    if (at + length > text.size() || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

// A cursor that keeps a reference to the line, so the line must outlive the Reader; parseJsonLine
// uses it within one expression.
class Reader
{
  public:
    explicit Reader(const std::string& line) : line_(line) {}

    // Accepts {} and objects of string or bare values, and fails on any text after the closing
    // brace. A name given twice keeps its last value.
    bool object(std::map<std::string, std::string>& fields)
    {
        skipSpace();
        if (!take('{'))
            return false;
        skipSpace();
        if (take('}'))
            return atEnd();
        for (;;) {
            std::string name, value;
            skipSpace();
            if (!string(name))
                return false;
            skipSpace();
            if (!take(':'))
                return false;
            skipSpace();
            if (peek() == '"' ? !string(value) : !bareValue(value))
                return false;
            fields[name] = value;
            skipSpace();
            if (take('}'))
                return atEnd();
            if (!take(','))
                return false;
        }
    }

  private:
    char peek() const { return at_ < line_.size() ? line_[at_] : '\0'; }
    bool take(char c)
    {
        // At the end, peek gives '\0', so the position check keeps take('\0') from stepping past
        // the line.
        if (peek() != c || at_ >= line_.size())
            return false;
        ++at_;
        return true;
    }
    void skipSpace()
    {
        while (peek() == ' ' || peek() == '\t')
            ++at_;
    }
    bool atEnd()
    {
        skipSpace();
        return at_ == line_.size();
    }

    bool string(std::string& out)
    {
        if (!take('"'))
            return false;
        while (at_ < line_.size()) {
            const char c = line_[at_++];
            // An unescaped quote ends the string; running out of line first falls through to
            // false.
            if (c == '"')
                return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= line_.size())
                return false;
            const char escape = line_[at_++];
            switch (escape) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                if (line_.size() - at_ < 4)
                    return false;
                unsigned code = 0;
                for (int i = 0; i < 4; ++i) {
                    const char h = line_[at_++];
                    code <<= 4;
                    if (h >= '0' && h <= '9')
                        code |= static_cast<unsigned>(h - '0');
                    else if (h >= 'a' && h <= 'f')
                        code |= static_cast<unsigned>(h - 'a' + 10);
                    else if (h >= 'A' && h <= 'F')
                        code |= static_cast<unsigned>(h - 'A' + 10);
                    else
                        return false;
                }
                appendUtf8(out, code);
                break;
            }
            default:
                out += escape; // \" \\ \/
                break;
            }
        }
        return false;
    }

    bool bareValue(std::string& out)
    {
        // A bare value runs to the next comma, brace or space and must not be empty, so "x": ,
        // fails.
        while (at_ < line_.size() && line_[at_] != ',' && line_[at_] != '}' && line_[at_] != ' ')
            out += line_[at_++];
        return !out.empty();
    }

    const std::string& line_;
    std::size_t at_ = 0;
};

} // namespace

void JsonLine::key(const char* name)
{
    // The first key opens the object and each later one adds a comma. The name is written
    // unescaped, so it must need no escaping.
    body_ += body_.empty() ? "{\"" : ",\"";
    body_ += name;
    body_ += "\":";
}

std::string jsonQuoted(const std::string& utf8)
{
    std::string out = "\"";
    std::size_t at = 0;
    while (at < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[at]);
        if (c < 0x80) {
            appendEscaped(out, c);
            ++at;
        } else if (const std::size_t length = validUtf8Length(utf8, at)) {
            out.append(utf8, at, length);
            at += length;
        } else {
            // A path may hold any bytes; a byte that is no part of a UTF-8 character
            // becomes U+FFFD, so the line stays JSON that any parser takes.
            out += "\\ufffd";
            ++at;
        }
    }
    return out + '"';
}

JsonLine& JsonLine::text(const char* name, const std::string& utf8)
{
    key(name);
    body_ += jsonQuoted(utf8);
    return *this;
}

JsonLine& JsonLine::bytes(const char* name, const uint8_t* data, std::size_t size)
{
    key(name);
    body_ += '"';
    // Bytes below 0x80 are escaped as text. Each other byte is written as the two UTF-8 bytes of
    // its Latin-1 character, so 0xE9 becomes é.
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] < 0x80)
            appendEscaped(body_, data[i]);
        else
            appendUtf8(body_, data[i]);
    }
    body_ += '"';
    return *this;
}

JsonLine& JsonLine::number(const char* name, long long value)
{
    key(name);
    body_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::boolean(const char* name, bool value)
{
    key(name);
    body_ += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::decimal(const char* name, double value)
{
    key(name);
    char text[32];
    // Always three decimals: 2.5 is written 2.500, and -1 as -1.000.
    std::snprintf(text, sizeof text, "%.3f", value);
    body_ += text;
    return *this;
}

bool parseJsonLine(const std::string& line, std::map<std::string, std::string>& fields)
{
    // The map is cleared first; after a false result it may still hold the fields read before the
    // error.
    fields.clear();
    return Reader(line).object(fields);
}
