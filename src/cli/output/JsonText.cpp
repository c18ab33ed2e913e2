/*
 * Thin wrappers over nlohmann::ordered_json that write one compact line, round figures, and read
 * lines and fields without throwing.
 */
#include "JsonText.h"

#include <cmath>

std::string jsonLine(const JsonObject& object)
{
    // An indent of -1 gives one line, and ensure_ascii false keeps UTF-8 as it is. The replace
    // handler turns invalid bytes into U+FFFD instead of throwing.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

double threeDecimals(double value)
{
    return std::round(value * 1000.0) / 1000.0;
}

bool readJsonObject(const std::string& line, JsonObject& object)
{
    // Without exceptions, a malformed line parses to a discarded value, which is no object.
    object = JsonObject::parse(line, nullptr, false);
    return object.is_object();
}

std::string textField(const JsonObject& object, const char* name)
{
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

long long integerField(const JsonObject& object, const char* name, long long fallback)
{
    const auto found = object.find(name);
    return found != object.end() && found->is_number() ? found->get<long long>() : fallback;
}

double numberField(const JsonObject& object, const char* name)
{
    const auto found = object.find(name);
    return found != object.end() && found->is_number() ? found->get<double>() : 0.0;
}
