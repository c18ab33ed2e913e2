#pragma once

// How the demo firmware is laid out so that its check value comes out right; the
// file writer in sample_files.cpp streams the plan out block by block.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::size_t DEMO_BLOCK_SIZE = 0x40000; // one block of the image's block table

enum class demo_block_kind : uint8_t { data, erased, zero };

struct demo_firmware_plan {
    std::vector<demo_block_kind> body; // whole blocks from the start of the file
    std::size_t tail_length = 0;       // the rest of the file: one block or a little more
    std::size_t tail_high_count = 0;   // tail bytes of 0x80 or more
    uint64_t tail_sum = 0;             // sum of the tail bytes as unsigned values
};

// false: no layout of this size reaches the check value (not seen for sizes >= 1 MiB).
bool plan_demo_firmware(uint64_t size, demo_firmware_plan* plan);

// The bytes of the data block with the given ordinal among the data blocks.
void fill_demo_data_block(uint64_t ordinal, uint8_t* out);

// The tail that the plan asks for: tail_length bytes.
void fill_demo_tail(const demo_firmware_plan& plan, uint8_t* out);
