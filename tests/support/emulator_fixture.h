#pragma once

// A phone emulator in a private directory, with the scripted host's helpers at hand.

#include <gtest/gtest.h>

#include <memory>

#include "emulator_host.h"
#include "phone_emulator.h"

class emulator_fixture : public ::testing::Test
{
  protected:
    static constexpr uint32_t block_size = 0x40000;

    // Settings for a test: the link in the private directory, and no need for the host
    // to wait a whole second before it reopens the port.
    emulator_config config() const
    {
        emulator_config settings;
        settings.directory = directory.path();
        settings.min_reopen_pause_ms = 0;
        return settings;
    }
    phone_emulator& start(const emulator_config& settings)
    {
        phone = std::make_unique<phone_emulator>(settings);
        EXPECT_TRUE(phone->start()) << phone->error();
        return *phone;
    }
    bool done() const { return phone->wait_until_done(std::chrono::milliseconds(30000)); }
    bool has_violation(const std::string& part) const
    {
        for (const std::string& text : phone->report().violations)
            if (text.find(part) != std::string::npos)
                return true;
        return false;
    }
    bool wait_for_violation(const std::string& part) const
    {
        return phone->wait_until(
            [&](const emulator_report& report) {
                for (const std::string& text : report.violations)
                    if (text.find(part) != std::string::npos)
                        return true;
                return false;
            },
            std::chrono::milliseconds(10000));
    }

    emulator_host::temporary_directory directory;
    std::unique_ptr<phone_emulator> phone;
    const std::vector<uint8_t> boot_code = emulator_host::pattern(8192, 7);
    std::array<uint8_t, 256> identity{};
};
