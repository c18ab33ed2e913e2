/*
 * Small printf-based helpers that turn times and byte counts into the short texts the terminal
 * shows.
 */
#include "Figures.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

std::string formatted(const char* format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

std::string timeText(double seconds)
{
    if (seconds < 0)
        return "--:--";
    // Rounded to whole seconds: 723.4 gives 723, shown as 12:03.
    const long whole = std::lround(seconds);
    return formatted("%ld:%02ld", whole / 60, whole % 60);
}

std::string mebibytes(uint64_t bytes)
{
    std::string text = formatted("%.2f", bytes / MIB);
    // Trailing zeros go, then a bare point: 64.00 becomes 64.
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}
