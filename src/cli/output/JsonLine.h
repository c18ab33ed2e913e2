#pragma once

// The JSON stream of q7n4-flash: one flat object per line (string and number values),
// written by the flasher and read back by the station.

#include <cstdint>
#include <map>
#include <string>

class JsonLine
{
  public:
    // Bytes that are no UTF-8 (a path may hold any) each become U+FFFD.
    JsonLine& text(const char* key, const std::string& utf8);
    // Bytes taken one by one as Latin-1: any byte sequence gives valid JSON.
    JsonLine& bytes(const char* key, const uint8_t* data, std::size_t size);
    JsonLine& number(const char* key, long long value);
    JsonLine& decimal(const char* key, double value); // three decimals
    JsonLine& boolean(const char* key, bool value);
    std::string str() const { return body_.empty() ? "{}" : body_ + "}"; }

  private:
    void key(const char* name);
    std::string body_;
};

// A JSON string of the text, escaped as JsonLine::text escapes it.
std::string jsonQuoted(const std::string& utf8);

// The fields of one flat object, string values unescaped to UTF-8, other values as
// written; false when the line is no such object.
bool parseJsonLine(const std::string& line, std::map<std::string, std::string>& fields);
