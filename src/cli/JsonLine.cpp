/*
 * Builds and reads flat, single-line JSON objects. Each JsonLine method appends one "name":value
 * pair to body_, with key() opening the object on the first pair and putting a comma before each
 * later one. Text is escaped byte by byte, and bytes() turns each byte above 0x7F into the UTF-8
 * of the same code point. parseJsonLine reads one object back into a map of strings. Quoted values
 * are unescaped there, and any other value is kept as its raw text.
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

// Covers code points up to 0xFFFF in one to three bytes: 0xE9 gives 0xC3 0xA9, and 0x20AC gives
// 0xE2 0x82 0xAC.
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

// Reads one line left to right, with at_ as the position. Any failed step ends the whole parse, so
// at_ is never rewound.
class Reader
{
  public:
    explicit Reader(const std::string& line) : line_(line) {}

    // Accepts {} as empty. A repeated name keeps its last value, only spaces and tabs count as
    // blanks, and anything after the closing brace makes the line fail.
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
        // peek() gives '\0' past the end, so the bound check stops take('\0') from succeeding
        // there.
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
        // A string that runs to the end of the line without its closing quote fails at the final
        // return.
        while (at_ < line_.size()) {
            const char c = line_[at_++];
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
                // Four characters must remain for the hex digits, or the string fails.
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
                // Any other escaped character stands for itself.
                out += escape; // \" \\ \/
                break;
            }
        }
        return false;
    }

    // Reads an unquoted value such as 42 or true as raw text up to a comma, a closing brace or a
    // space; an empty value, as in "a":, fails.
    bool bareValue(std::string& out)
    {
        while (at_ < line_.size() && line_[at_] != ',' && line_[at_] != '}' && line_[at_] != ' ')
            out += line_[at_++];
        return !out.empty();
    }

    const std::string& line_;
    std::size_t at_ = 0;
};

} // namespace

// Opens the object with { on the first key and puts a comma before each later one; no closing
// brace is added here.
void JsonLine::key(const char* name)
{
    body_ += body_.empty() ? "{\"" : ",\"";
    body_ += name;
    body_ += "\":";
}

JsonLine& JsonLine::text(const char* name, const std::string& utf8)
{
    key(name);
    body_ += '"';
    for (const char c : utf8)
        appendEscaped(body_, static_cast<unsigned char>(c));
    body_ += '"';
    return *this;
}

// Each byte is one character: below 0x80 it is escaped as text() does, and above that it is the
// Latin-1 code point in UTF-8, so 0xE9 becomes 0xC3 0xA9 and the reader gets back one character
// per byte.
JsonLine& JsonLine::bytes(const char* name, const uint8_t* data, std::size_t size)
{
    key(name);
    body_ += '"';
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
    // Always three decimals: 1.75 becomes "1.750".
    std::snprintf(text, sizeof text, "%.3f", value);
    body_ += text;
    return *this;
}

bool parseJsonLine(const std::string& line, std::map<std::string, std::string>& fields)
{
    // Cleared first, but on failure the map still holds the pairs read before the error.
    fields.clear();
    return Reader(line).object(fields);
}
