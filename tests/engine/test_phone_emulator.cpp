// The phone emulator against a scripted host that plays the host's bytes with raw POSIX
// calls: the exchange that works, and what the phone reports when the host goes wrong.

#include <gtest/gtest.h>

#include "emulator_host.h"
#include "phone_emulator.h"

namespace {

using namespace emulator_host;
using std::chrono::milliseconds;

constexpr uint32_t block_size = 0x40000;
const milliseconds done_timeout{30000};

class phone_emulator_test : public ::testing::Test {
  protected:
    emulator_config config()
    {
        emulator_config settings;
        settings.directory = directory.path();
        settings.min_reopen_pause_ms = 0;
        return settings;
    }
    // Starts the phone; the test fails when it cannot.
    phone_emulator& start(const emulator_config& settings)
    {
        phone = std::make_unique<phone_emulator>(settings);
        EXPECT_TRUE(phone->start()) << phone->error();
        return *phone;
    }

    temporary_directory directory;
    std::unique_ptr<phone_emulator> phone;
    const std::vector<uint8_t> boot_code = pattern(8192, 7);
    std::array<uint8_t, 256> identity{};
};

TEST_F(phone_emulator_test, serves_a_whole_update_and_keeps_what_it_received)
{
    emulator_config settings = config();
    settings.silent_probes = 3;
    settings.identity = "Q7N4-KRV-TW-Z105-0-V4_10_0";
    settings.identity_pieces = {100, 56};
    settings.reply_value = 0xBEEF;
    phone_emulator& emulator = start(settings);

    std::vector<uint8_t> almost_zero(block_size, 0x00);
    almost_zero[0x1234] = 0x5A;
    const std::vector<block> blocks = {
        {0xA0000000, pattern(block_size, 1)},
        {0xA0040000, std::vector<uint8_t>(block_size, 0xFF)},
        {0xA0080000, std::vector<uint8_t>(block_size, 0x00)},
        {0xA3FC0000, almost_zero},
    };
    line host;
    ASSERT_TRUE(host.open(emulator.link_path(), B115200));
    EXPECT_EQ(probe(host), 4);
    ASSERT_EQ(upload(host, boot_code), 0xB1);
    host.close();
    std::this_thread::sleep_for(milliseconds(20));
    ASSERT_TRUE(host.open(emulator.link_path(), B921600));
    ASSERT_EQ(synchronise(host), 1);
    ASSERT_TRUE(identify(host, identity));
    EXPECT_EQ(download(host, blocks), (std::vector<uint8_t>{0x55, 0xEF, 0xBE}));
    ASSERT_TRUE(emulator.wait_until_done(done_timeout));
    host.close();

    std::array<uint8_t, 256> expected_identity{};
    std::memcpy(expected_identity.data(), settings.identity.data(), settings.identity.size());
    EXPECT_EQ(identity, expected_identity);

    const emulator_report report = emulator.report();
    EXPECT_TRUE(report.violations.empty()) << report.violations.front();
    EXPECT_EQ(report.probes_seen, 4);
    EXPECT_EQ(report.uploads_seen, 1);
    EXPECT_TRUE(report.upload_xor_ok);
    EXPECT_EQ(report.boot_code, boot_code);
    EXPECT_TRUE(report.sync_done);
    EXPECT_TRUE(report.identity_sent);
    EXPECT_TRUE(report.identity_acknowledged);
    ASSERT_EQ(report.blocks.size(), 4u);
    const uint8_t statuses[] = {1, 2, 3, 1};
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(report.blocks[i].address, blocks[i].address);
        EXPECT_EQ(report.blocks[i].size, block_size);
        EXPECT_EQ(report.blocks[i].status, statuses[i]);
        EXPECT_EQ(0, std::memcmp(emulator.flash() + (blocks[i].address - phone_flash_base),
                                 blocks[i].data.data(), block_size))
            << "block " << i;
    }
    EXPECT_EQ(report.data_pieces, 512u);
    EXPECT_TRUE(report.end_marker_seen);
    EXPECT_TRUE(report.checksum_ok);
    EXPECT_EQ(report.checksum_received, image_checksum(blocks));
    EXPECT_TRUE(report.final_reply_sent);
    EXPECT_EQ(report.attempts_completed, 1);
    // Untouched flash stays erased.
    EXPECT_EQ(emulator.flash()[0xC0000], 0xFF);
    EXPECT_EQ(emulator.flash()[phone_flash_size - 0x40001], 0xFF);
}

} // namespace
