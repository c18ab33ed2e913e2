// The phone emulator against a scripted host that plays the host's bytes with raw POSIX
// calls: a whole update, a full-size image, and the port closed and opened again.

#include <cstdio>

#include "emulator_fixture.h"

namespace
{

using namespace emulator_host;
using std::chrono::milliseconds;

using phone_emulator_test = emulator_fixture;

// Three silent probes, a two-byte reply value and four blocks of different content run through one
// full attempt. The test then checks the report and the flash against what the host sent.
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
    // The first three probes go unanswered (a very late fourth answer makes it five).
    const int probes = probe(host);
    EXPECT_GE(probes, 4);
    // 0xB1 acknowledges the upload; a refused upload gets another byte, as the faults tests show
    // with 0xE5.
    ASSERT_EQ(upload(host, boot_code), 0xB1);
    // The boot loader stage runs at 921600 on a fresh open. The short sleep lets the emulator see
    // the close before the reopen.
    host.close();
    std::this_thread::sleep_for(milliseconds(20));
    ASSERT_TRUE(host.open(emulator.link_path(), B921600));
    // synchronise returns how many tries it took; 1 means the first reply was right.
    ASSERT_EQ(synchronise(host), 1);
    ASSERT_TRUE(identify(host, identity));
    EXPECT_EQ(download(host, blocks), (std::vector<uint8_t>{0x55, 0xEF, 0xBE}));
    ASSERT_TRUE(done());
    host.close();

    // The identity buffer is 256 bytes: the configured text, then zeros.
    std::array<uint8_t, 256> expected_identity{};
    std::memcpy(expected_identity.data(), settings.identity.data(), settings.identity.size());
    EXPECT_EQ(identity, expected_identity);

    const emulator_report report = emulator.report();
    // The message is streamed only when the expectation fails, so front() is reached only on a
    // non-empty list.
    EXPECT_TRUE(report.violations.empty()) << report.violations.front();
    // Every probe the host sent is counted, including the unanswered ones.
    EXPECT_EQ(report.probes_seen, probes);
    EXPECT_EQ(report.uploads_seen, 1);
    EXPECT_TRUE(report.upload_xor_ok);
    EXPECT_EQ(report.boot_code, boot_code);
    EXPECT_TRUE(report.sync_done);
    EXPECT_TRUE(report.identity_sent);
    EXPECT_TRUE(report.identity_acknowledged);
    ASSERT_EQ(report.blocks.size(), 4u);
    // Statuses 1, 2 and 3 go with patterned or mixed data, all 0xFF and all 0x00, in block order.
    const uint8_t statuses[] = {1, 2, 3, 1};
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(report.blocks[i].address, blocks[i].address);
        EXPECT_EQ(report.blocks[i].size, block_size);
        EXPECT_EQ(report.blocks[i].status, statuses[i]);
        EXPECT_EQ(0, std::memcmp(emulator.flash() + (blocks[i].address - phone_flash_base),
                                 blocks[i].data.data(), block_size))
            << "block " << i;
    }
    // There are 128 pieces for each of the four blocks.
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

TEST_F(phone_emulator_test, reports_a_wrong_checksum)
{
    phone_emulator& emulator = start(config());
    line host;
    ASSERT_TRUE(connect(host, emulator.link_path(), boot_code, identity));
    // 0x00 answers the phone's 0xAA to request the download.
    ASSERT_TRUE(host.expect(0xAA) && host.send({0x00}));
    const block data{0xA0000000, pattern(block_size, 9)};
    ASSERT_TRUE(send_block(host, data));
    std::array<uint8_t, 4> checksum = image_checksum({data});
    // Flipping one bit of byte 2 makes the checksum wrong.
    checksum[2] ^= 0x10;
    // After the block, a zero address and a zero size end the image. The four checksum bytes
    // follow.
    ASSERT_TRUE(host.expect(0xAA) && host.send_word(0) && host.expect(0x55) && host.send_word(0) &&
                host.expect(0xAA) && host.send(checksum.data(), 4));
    // The phone still sends 0x55 for a bad checksum; the mismatch shows only in the report.
    EXPECT_EQ(host.read_byte(), 0x55);
    ASSERT_TRUE(done());

    const emulator_report report = emulator.report();
    EXPECT_FALSE(report.checksum_ok);
    EXPECT_EQ(report.checksum_received, checksum);
    EXPECT_EQ(report.checksum_computed, image_checksum({data}));
    EXPECT_EQ(report.outcomes.at(0), "final reply sent, checksum bad");
}

// Data goes into the flash as fast as a pseudo-terminal carries it: the figure printed is
// the whole round trip of 1024 bytes and a release byte through the kernel.
TEST_F(phone_emulator_test, takes_a_large_image_at_pseudo_terminal_speed)
{
    phone_emulator& emulator = start(config());
    constexpr size_t image_size = 16 * 1024 * 1024;
    const std::vector<uint8_t> image = pattern(image_size, 3);
    std::vector<block> blocks;
    // The image is cut into block_size slices at consecutive addresses from the flash base. This
    // needs image_size to be a multiple of block_size, or the last slice would read past the
    // image.
    for (size_t offset = 0; offset < image_size; offset += block_size)
        blocks.push_back({uint32_t(phone_flash_base + offset),
                          std::vector<uint8_t>(image.begin() + long(offset),
                                               image.begin() + long(offset + block_size))});

    line host;
    ASSERT_TRUE(connect(host, emulator.link_path(), boot_code, identity));
    const auto started = std::chrono::steady_clock::now();
    // Three bytes come back: 0x55 and the two-byte reply value.
    EXPECT_EQ(download(host, blocks).size(), 3u);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(done());
    // For example, 16 MiB in 2.00 s gives 8.0 MiB/s.
    const double rate = image_size / seconds / (1024 * 1024);
    std::printf("16 MiB of block data in %.2f s: %.1f MiB/s\n", seconds, rate);
    RecordProperty("MiB_per_second", std::to_string(rate));

    const emulator_report report = emulator.report();
    EXPECT_TRUE(report.checksum_ok);
    EXPECT_EQ(report.data_pieces, image_size / phone_piece_size);
    EXPECT_EQ(0, std::memcmp(emulator.flash(), image.data(), image_size));
}

// A real port loses what was on the wire when its owner closes it, and the next owner
// finds the line as the driver left it, not as the last owner set it.
TEST_F(phone_emulator_test, a_closed_port_drops_unread_replies_and_is_cooked_again)
{
    emulator_config settings = config();
    // With loop set, the emulator serves a new attempt after this one ends, which the reopen below
    // relies on.
    settings.loop = true;
    phone_emulator& emulator = start(settings);

    line host;
    ASSERT_TRUE(host.open(emulator.link_path(), B115200));
    // Each "AT" is answered, but the host never reads the answers, so they are still queued when
    // it closes.
    for (int answered = 1; answered <= 2; ++answered) {
        ASSERT_TRUE(host.send({0x41, 0x54}));
        ASSERT_TRUE(emulator.wait_until(
            [&](const emulator_report& report) { return report.probes_answered == answered; },
            milliseconds(10000)));
    }
    host.close();
    ASSERT_TRUE(done());
    EXPECT_EQ(emulator.report().outcomes.at(0), "host closed the port during probing");

    ASSERT_TRUE(host.open(emulator.link_path(), B115200, false));
    termios line_left{};
    ASSERT_EQ(tcgetattr(host.fd(), &line_left), 0);
    EXPECT_EQ(cfgetospeed(&line_left), speed_t(B9600));
    EXPECT_TRUE(line_left.c_lflag & ECHO);
    EXPECT_TRUE(line_left.c_lflag & ICANON);
    EXPECT_TRUE(line_left.c_iflag & IXON);
    ASSERT_TRUE(host.configure(B115200));
    // Both earlier probe answers must have been dropped, so nothing arrives within 200 ms.
    EXPECT_EQ(host.read_byte(200), host_timed_out) << "a reply survived the close";

    // The next attempt is served from the start.
    EXPECT_GT(probe(host), 0);
    ASSERT_EQ(upload(host, boot_code), 0xB1);
    EXPECT_TRUE(emulator.report().violations.empty());
    EXPECT_EQ(emulator.report().uploads_seen, 1);
}

} // namespace
