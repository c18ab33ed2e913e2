#pragma once

// The command line's JSON lines: one object per line, its fields in the order they are
// set, on nlohmann-json.

#include <string>

#include <nlohmann/json.hpp>

using JsonObject = nlohmann::ordered_json;

// The object as one line, without its line feed. Bytes that are no UTF-8 (a path or a
// phone may hold any) each become U+FFFD, so that any parser takes the line.
std::string jsonLine(const JsonObject& object);

// Times and rates to the millisecond (or byte per second) that the stream gives them.
double threeDecimals(double value);

// The object a line holds; false when the line is no JSON object.
bool readJsonObject(const std::string& line, JsonObject& object);

// A field of a read object, or the fallback when it is missing or of another kind.
std::string textField(const JsonObject& object, const char* name);
long long integerField(const JsonObject& object, const char* name, long long fallback = 0);
double numberField(const JsonObject& object, const char* name);
