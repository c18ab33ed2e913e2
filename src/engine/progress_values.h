#pragma once

// The values a port's progress callback receives, in the order an update sends them.

#include <cstdint>

constexpr int32_t PROGRESS_CONNECT_STARTED = 0; // the probing starts: switch the phone on
constexpr int32_t PROGRESS_FIRST_BLOCK = 1;     // block n of the table starts: value n + 1
constexpr int32_t PROGRESS_LAST_BLOCK = 256;
constexpr int32_t PROGRESS_DONE = 257; // the phone has given its final reply

constexpr int32_t progress_for_block(uint32_t table_index)
{
    return PROGRESS_FIRST_BLOCK + static_cast<int32_t>(table_index);
}
