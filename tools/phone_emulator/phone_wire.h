#pragma once

// The bytes of the exchange as the phone sees them, and how its messages write them.

#include <cstdint>
#include <cstdio>
#include <string>

// The boot ROM.
inline constexpr uint8_t probe_first = 0x41;  // 'A'
inline constexpr uint8_t probe_second = 0x54; // 'T'
inline constexpr uint8_t probe_answer = 0xB0;
inline constexpr uint8_t upload_command = 0x30;
inline constexpr uint8_t upload_taken = 0xB1;
inline constexpr uint8_t upload_refused = 0xE1; // any byte but 0xB1 makes the host upload again
inline constexpr int rom_baud = 115200;

// The boot loader.
inline constexpr uint8_t first_loader_byte = 0x20;
inline constexpr uint8_t loader_ready = 0xAA;
inline constexpr uint8_t loader_release = 0x55;
inline constexpr uint8_t sync_done = 0x77;
inline constexpr uint8_t identity_request = 0x66;
inline constexpr uint8_t download_request = 0x00;
inline constexpr int loader_baud = 921600;

inline constexpr uint8_t status_data = 1;
inline constexpr uint8_t status_erased = 2;
inline constexpr uint8_t status_zero = 3;

inline std::string hex_byte(uint8_t byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

inline std::string hex_word(uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", word);
    return text;
}

inline uint32_t little_endian(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}
