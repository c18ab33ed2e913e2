#pragma once

// The whole-file check value that the firmware file must meet before it is loaded:
// U xor S, where U adds up every byte as unsigned (0..255) and S every byte as signed
// (-128..127, sign-extended), both wrapping modulo 2^32. A file without bytes of 0x80
// or more therefore has the check value 0.

#include <cstddef>
#include <cstdint>

constexpr uint32_t FIRMWARE_CHECK_VALUE = 0x0ADA6100;

// Running sums over the file's bytes, fed block by block.
struct firmware_check_sums {
    uint32_t unsigned_sum = 0; // U
    uint32_t signed_sum = 0;   // S, as two's complement
    void add(const uint8_t* bytes, std::size_t count);
    uint32_t value() const { return unsigned_sum ^ signed_sum; }
};

uint32_t firmware_check_value_of(const uint8_t* bytes, std::size_t count);

// Reads the file from start to end in large blocks and stores its check value.
// false: the file is no regular file (a pipe, a device, a directory) or cannot be
// opened for reading (value untouched). A read error ends the reading as the end of the
// file would, and so does the byte after the largest image: the value covers the bytes read.
bool firmware_check_value(const char* path, uint32_t* value);
