#pragma once

// Figures as the terminal shows them.

#include <cstdint>
#include <string>

constexpr double MIB = 1024.0 * 1024.0;

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Minutes and seconds, "12:03"; "--:--" while unknown (negative).
std::string timeText(double seconds);
// Sizes as a person reads them: 62.75, 64, 0.5.
std::string mebibytes(uint64_t bytes);
