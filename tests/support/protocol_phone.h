#pragma once

// A test of the phone protocol against the emulated phone: each test gets its own
// working directory (the COMn link and "program.log" live there), a fresh engine with
// a boot loader that loaded cleanly, and short timings so that failures come quickly.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "connect.h"
#include "download.h"
#include "image.h"
#include "link.h"
#include "phone_emulator.h"
#include "protocol_workdir.h"

constexpr const char* PHONE_PORT = "COM3";
constexpr int PHONE_PORT_INDEX = 3;
// The product's own pacing: an answer that comes late is thrown away at the start of
// the next attempt instead of waiting in the queue behind the next answer.
constexpr int TEST_PROBE_PERIOD_US = DEFAULT_PROBE_PERIOD_US;
constexpr int TEST_REPLY_LIMIT_MS = 20000;

using block_fill = void (*)(int block, uint8_t* bytes, uint32_t size);
struct block_setup {
    int block;
    block_fill fill;
};

class protocol_test : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(workdir_.ready());
        image_init();
        image_set_mode(DL_DOWNLOAD_CODE);
        for (uint32_t i = 0; i < boot_code_length; ++i)
            boot_code[i] = static_cast<uint8_t>(i * 7 + 3);
        boot_code_clean = true;
        set_probe_period_us(TEST_PROBE_PERIOD_US);
        set_reply_limit_ms(TEST_REPLY_LIMIT_MS);
        set_log_clock(fixed_log_time);
        progress_recorder::clear();
    }

    void TearDown() override
    {
        close_connection();
        if (phone_)
            phone_->stop();
        set_log_clock(nullptr);
        set_boot_rom_answered_callback(nullptr);
        set_probe_period_us(DEFAULT_PROBE_PERIOD_US);
        set_reply_limit_ms(DEFAULT_REPLY_LIMIT_MS);
    }

    // A phone on PHONE_PORT in this test's directory; `config` brings its faults.
    emulator_config phone_config() const
    {
        emulator_config config;
        config.directory = workdir_.path();
        config.port_name = PHONE_PORT;
        return config;
    }

    ::testing::AssertionResult start_phone(emulator_config config)
    {
        phone_ = std::make_unique<phone_emulator>(std::move(config));
        if (!phone_->start())
            return ::testing::AssertionFailure() << "emulator: " << phone_->error();
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult start_phone() { return start_phone(phone_config()); }

    // Only the listed blocks take part, each filled by its own function.
    void use_blocks(const std::vector<block_setup>& blocks)
    {
        for (uint32_t i = 0; i < code_block_count; ++i)
            code_blocks[i].enabled = 0;
        for (const block_setup& setup : blocks) {
            code_block& block = code_blocks[setup.block];
            block.enabled = 1;
            setup.fill(setup.block, normal_code + block.offset, block.size);
        }
    }

    // The emulated flash holds every enabled block exactly as the image does.
    ::testing::AssertionResult flash_matches_image() const
    {
        const uint8_t* flash = phone_->flash();
        for (uint32_t i = 0; i < code_block_count; ++i) {
            const code_block& block = code_blocks[i];
            if (block.enabled == 0)
                continue;
            const uint32_t at = block.address - phone_flash_base;
            if (std::memcmp(flash + at, normal_code + block.offset, block.size) != 0)
                return ::testing::AssertionFailure() << "flash differs in block " << i;
        }
        return ::testing::AssertionSuccess();
    }

    protocol_workdir workdir_;
    std::unique_ptr<phone_emulator> phone_;
};

inline void fill_pattern(int seed, uint8_t* bytes, uint32_t size)
{
    uint32_t state = 0x9E3779B9u * static_cast<uint32_t>(seed + 1);
    for (uint32_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<uint8_t>(state >> 24);
    }
}

inline void fill_erased(int, uint8_t* bytes, uint32_t size)
{
    std::memset(bytes, 0xFF, size);
}
inline void fill_zero(int, uint8_t* bytes, uint32_t size)
{
    std::memset(bytes, 0x00, size);
}
// All 0x00 but one byte: the block is not blank.
inline void fill_one_byte(int, uint8_t* bytes, uint32_t size)
{
    std::memset(bytes, 0x00, size);
    bytes[size / 3] = 0x01;
}

// The image checksum by its definition: byte p of each enabled block into lane p mod 4.
inline std::array<uint8_t, 4> reference_checksum()
{
    std::array<uint8_t, 4> lanes{};
    for (uint32_t i = 0; i < code_block_count; ++i) {
        const code_block& block = code_blocks[i];
        if (block.enabled == 0)
            continue;
        for (uint32_t p = 0; p < block.size; ++p)
            lanes[p % 4] ^= normal_code[block.offset + p];
    }
    return lanes;
}
