// The faults the phone emulator plays for the host's error paths: repeated refusals, wrong
// handshake bytes, silence, a pulled cable, a garbled final reply, slow and paced replies.

#include <poll.h>

#include "emulator_fixture.h"

namespace
{

using namespace emulator_host;
using std::chrono::milliseconds;

using phone_emulator_faults = emulator_fixture;

emulator_fault fault(fault_kind kind, fault_step step, int block = 0, int position = 0,
                     uint8_t value = 0, int count = 1)
{
    emulator_fault made;
    made.kind = kind;
    made.step = step;
    made.block = block;
    made.position = position;
    made.value = value;
    made.count = count;
    return made;
}

TEST_F(phone_emulator_faults, refused_uploads_and_wrong_sync_replies_make_the_host_try_again)
{
    emulator_config settings = config();
    // With count 2, the upload is acknowledged with 0xE5 twice and synchronisation is answered
    // with 0x00 twice. Only the third try of each gets the right byte.
    settings.faults = {fault(fault_kind::wrong_byte, fault_step::upload_ack, 0, 0, 0xE5, 2),
                       fault(fault_kind::wrong_byte, fault_step::sync, 0, 0, 0x00, 2)};
    phone_emulator& emulator = start(settings);
    line host;
    ASSERT_TRUE(host.open(emulator.link_path(), B115200));
    ASSERT_GT(probe(host), 0);
    EXPECT_EQ(upload(host, boot_code), 0xE5);
    EXPECT_EQ(upload(host, boot_code), 0xE5);
    EXPECT_EQ(upload(host, boot_code), 0xB1);
    host.close();
    std::this_thread::sleep_for(milliseconds(20));
    ASSERT_TRUE(host.open(emulator.link_path(), B921600));
    // Two wrong sync replies and then the right one make three tries.
    EXPECT_EQ(synchronise(host), 3);
    ASSERT_TRUE(identify(host, identity));

    const emulator_report report = emulator.report();
    EXPECT_EQ(report.uploads_seen, 3);
    EXPECT_TRUE(report.sync_done);
    // Retrying after a refusal is allowed, so no violation is recorded.
    EXPECT_TRUE(report.violations.empty()) << report.violations.front();
}

// A wrong handshake byte in the block transfer ends the host's download; it closes the port.
TEST_F(phone_emulator_faults, a_wrong_byte_before_a_header_ends_the_download)
{
    emulator_config settings = config();
    // Before the header of block 1, the phone sends 0x55 where the host expects 0xAA. That is the
    // byte that follows the last piece of block 0.
    settings.faults = {fault(fault_kind::wrong_byte, fault_step::block_address, 1, 0, 0x55)};
    phone_emulator& emulator = start(settings);
    line host;
    ASSERT_TRUE(connect(host, emulator.link_path(), boot_code, identity));
    ASSERT_TRUE(host.expect(0xAA) && host.send({0x00}));
    ASSERT_TRUE(send_block(host, {0xA0000000, pattern(block_size, 4)}));
    EXPECT_EQ(host.read_byte(), 0x55);
    host.close();
    ASSERT_TRUE(done());

    const emulator_report report = emulator.report();
    EXPECT_EQ(report.outcomes.at(0), "host closed the port during header 1 of the download");
    // Only block 0 reached the report; the host stopped before sending the next header.
    EXPECT_EQ(report.blocks.size(), 1u);
    EXPECT_TRUE(report.violations.empty()) << report.violations.front();
}

TEST_F(phone_emulator_faults, a_host_that_goes_on_after_a_wrong_byte_is_reported)
{
    emulator_config settings = config();
    // Position 2 is the release of the third piece. Piece releases are 0x55, so 0xAA there is the
    // wrong byte.
    settings.faults = {fault(fault_kind::wrong_byte, fault_step::block_piece, 0, 2, 0xAA)};
    phone_emulator& emulator = start(settings);
    line host;
    ASSERT_TRUE(connect(host, emulator.link_path(), boot_code, identity));
    ASSERT_TRUE(host.expect(0xAA) && host.send({0x00}));
    ASSERT_TRUE(send_header(host, 0xA0000000, block_size, 1));
    const std::vector<uint8_t> data = pattern(1024, 5);
    // The 0x55 after the header's status releases piece 0, and the 0x55 after piece 0 releases
    // piece 1.
    ASSERT_TRUE(host.expect(0x55) && host.send(data.data(), 1024));
    ASSERT_TRUE(host.expect(0x55) && host.send(data.data(), 1024));
    EXPECT_EQ(host.read_byte(), 0xAA);
    // Sending piece 2 anyway, after the wrong byte, is what the emulator reports as a violation.
    ASSERT_TRUE(host.send(data.data(), 1024));
    EXPECT_TRUE(wait_for_violation("the host went on"));
}

TEST_F(phone_emulator_faults, a_pulled_cable_hangs_up_the_hosts_end)
{
    emulator_config settings = config();
    // After three pieces, the phone hangs up instead of releasing the fourth.
    settings.faults = {fault(fault_kind::hang_up, fault_step::block_piece, 0, 3)};
    phone_emulator& emulator = start(settings);
    line host;
    ASSERT_TRUE(connect(host, emulator.link_path(), boot_code, identity));
    ASSERT_TRUE(host.expect(0xAA) && host.send({0x00}));
    ASSERT_TRUE(send_header(host, 0xA0000000, block_size, 1));
    const std::vector<uint8_t> data = pattern(1024, 6);
    for (int piece = 0; piece < 3; ++piece)
        ASSERT_TRUE(host.expect(0x55) && host.send(data.data(), 1024));
    EXPECT_EQ(host.read_byte(), host_hung_up);
    // The host's end shows a hangup in poll and fails writes with EIO, as a pseudo-terminal does
    // once its other end is closed.
    pollfd end{host.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&end, 1, 1000), 1);
    EXPECT_TRUE(end.revents & POLLHUP);
    const uint8_t byte = 0x55;
    errno = 0;
    EXPECT_EQ(write(host.fd(), &byte, 1), -1);
    EXPECT_EQ(errno, EIO);
    ASSERT_TRUE(done());

    const emulator_report report = emulator.report();
    EXPECT_TRUE(report.hung_up);
    EXPECT_EQ(report.data_pieces, 3u);
    EXPECT_EQ(report.outcomes.at(0), "hung up during piece 3 of block 0");
    EXPECT_FALSE(report.linked);
    // The link to the port is removed along with the pseudo-terminal.
    EXPECT_NE(access(emulator.link_path().c_str(), F_OK), 0) << "the port is gone";
}

// With `loop` the phone comes back on a new pseudo-terminal behind the same link after the
// cable was pulled, and a fault set for the first attempt does not come again.
TEST_F(phone_emulator_faults, after_a_hang_up_the_next_attempt_is_served)
{
    emulator_config settings = config();
    settings.loop = true;
    emulator_fault pulled = fault(fault_kind::hang_up, fault_step::identity, 0, 100);
    // Attempt 0 limits the hang-up to the first attempt, so the second attempt below runs clean.
    pulled.attempt = 0;
    settings.faults = {pulled};
    phone_emulator& emulator = start(settings);
    line host;
    EXPECT_FALSE(connect(host, emulator.link_path(), boot_code, identity));
    host.close();
    ASSERT_TRUE(done());
    EXPECT_EQ(emulator.report().outcomes.at(0), "hung up during the identity exchange");

    // The new pseudo-terminal takes time to appear behind the link, so the test waits until the
    // report shows it linked.
    ASSERT_TRUE(emulator.wait_until([](const emulator_report& report) { return report.linked; },
                                    milliseconds(10000)));
    ASSERT_EQ(access(emulator.link_path().c_str(), F_OK), 0);
    ASSERT_TRUE(connect(host, emulator.link_path(), boot_code, identity));
    EXPECT_EQ(download(host, {{0xA0000000, pattern(block_size, 12)}}).size(), 3u);
    // This waits for two completed attempts; outcome 1 is the second one.
    ASSERT_TRUE(emulator.wait_until_done(milliseconds(30000), 2));
    EXPECT_EQ(emulator.report().outcomes.at(1), "final reply sent, checksum ok");
}

TEST_F(phone_emulator_faults, a_silent_phone_ends_the_attempt_when_the_host_gives_up)
{
    emulator_config settings = config();
    settings.faults = {fault(fault_kind::silence, fault_step::sync)};
    phone_emulator& emulator = start(settings);
    line host;
    ASSERT_TRUE(host.open(emulator.link_path(), B115200));
    ASSERT_GT(probe(host), 0);
    ASSERT_EQ(upload(host, boot_code), 0xB1);
    host.close();
    std::this_thread::sleep_for(milliseconds(20));
    ASSERT_TRUE(host.open(emulator.link_path(), B921600));
    // 0x20 0xAA starts synchronisation; with the fault set, neither it nor the retried 0xAA gets
    // any reply.
    ASSERT_TRUE(host.send({0x20, 0xAA}));
    EXPECT_EQ(host.read_byte(300), host_timed_out);
    ASSERT_TRUE(host.send({0xAA}));
    EXPECT_EQ(host.read_byte(100), host_timed_out);
    EXPECT_EQ(emulator.report().attempts_completed, 0);
    host.close();
    ASSERT_TRUE(done());
    EXPECT_EQ(emulator.report().outcomes.at(0),
              "silent during synchronisation, then the host closed the port");
}

struct final_reply_case {
    const char* name;
    fault_kind kind;
    std::vector<uint8_t> reply; // everything the host receives after the checksum
};

class phone_emulator_final_reply : public emulator_fixture,
                                   public ::testing::WithParamInterface<final_reply_case>
{
};

TEST_P(phone_emulator_final_reply, sends_the_garbled_reply)
{
    const final_reply_case& test = GetParam();
    emulator_config settings = config();
    settings.reply_value = 0x1234;
    // The fault sends three 0x00 bytes at the final reply. With wrong_byte, the real reply 0x55,
    // 0x34, 0x12 follows them. With wrong_byte_then_silence, nothing follows.
    settings.faults = {fault(test.kind, fault_step::final_reply, 0, 0, 0x00, 3)};
    phone_emulator& emulator = start(settings);
    line host;
    ASSERT_TRUE(connect(host, emulator.link_path(), boot_code, identity));
    // The third argument is how many bytes download reads after the checksum, here the full
    // expected reply.
    EXPECT_EQ(download(host, {{0xA0000000, pattern(block_size, 8)}}, test.reply.size()),
              test.reply);
    // Nothing beyond the expected reply may follow within 100 ms.
    EXPECT_EQ(host.read_byte(100), host_timed_out);
}

INSTANTIATE_TEST_SUITE_P(cases, phone_emulator_final_reply,
                         ::testing::Values(final_reply_case{"wrong_bytes_first",
                                                            fault_kind::wrong_byte,
                                                            {0x00, 0x00, 0x00, 0x55, 0x34, 0x12}},
                                           final_reply_case{"only_wrong_bytes",
                                                            fault_kind::wrong_byte_then_silence,
                                                            {0x00, 0x00, 0x00}}),
                         [](const ::testing::TestParamInfo<final_reply_case>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(phone_emulator_faults, a_wrong_identity_is_sent_as_set)
{
    emulator_config settings = config();
    // The explicit length keeps the bytes after the embedded NUL; constructing from the literal
    // alone would stop at the NUL.
    settings.identity = std::string("Q7N4-KRV-HK\0-V1", 15);
    phone_emulator& emulator = start(settings);
    line host;
    ASSERT_TRUE(connect(host, emulator.link_path(), boot_code, identity));
    // The host receives the 15 bytes as set, NUL included, then zeros up to 256.
    std::array<uint8_t, 256> expected{};
    std::memcpy(expected.data(), settings.identity.data(), settings.identity.size());
    EXPECT_EQ(identity, expected);
}

// Lower bounds only: a loaded machine may make any reply later, never earlier.
TEST_F(phone_emulator_faults, slow_and_paced_replies_wait_their_time)
{
    emulator_config settings = config();
    settings.reply_delay_ms = 150;
    settings.pace_baud = 115200;
    phone_emulator& emulator = start(settings);
    line host;
    ASSERT_TRUE(host.open(emulator.link_path(), B115200));
    ASSERT_GT(probe(host), 0);
    // 8196 bytes at 115200 baud take 711 ms on the wire; the acknowledgement comes after
    // them and the delay.
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(upload(host, boot_code), 0xB1);
    // The upload acknowledgement waits for the paced wire time and the 150 ms delay.
    EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(711 + 150));
    host.close();
    std::this_thread::sleep_for(milliseconds(20));
    ASSERT_TRUE(host.open(emulator.link_path(), B921600));
    started = std::chrono::steady_clock::now();
    ASSERT_EQ(synchronise(host), 1);
    // Synchronisation is not paced here, so its reply waits at least the 150 ms delay.
    EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(150));
}

TEST(phone_emulator_fault_text, reads_the_command_line_form)
{
    emulator_fault parsed;
    std::string error;
    // The form is kind@step, then optional comma-separated key=value fields; value accepts
    // hexadecimal.
    ASSERT_TRUE(parse_fault(
        "wrong_byte@block_piece,block=3,position=17,value=0x55,count=2,attempt=1", parsed, error))
        << error;
    EXPECT_EQ(parsed.kind, fault_kind::wrong_byte);
    EXPECT_EQ(parsed.step, fault_step::block_piece);
    EXPECT_EQ(parsed.block, 3);
    EXPECT_EQ(parsed.position, 17);
    EXPECT_EQ(parsed.value, 0x55);
    EXPECT_EQ(parsed.count, 2);
    EXPECT_EQ(parsed.attempt, 1);
    ASSERT_TRUE(parse_fault("hang_up@identity", parsed, error));
    EXPECT_EQ(parsed.kind, fault_kind::hang_up);
    EXPECT_EQ(parsed.step, fault_step::identity);
    // Each of these must be refused: a missing step, an unknown step, an unknown kind, a key with
    // no value, a value too large for a byte, and an unknown key.
    for (const char* bad : {"silence", "silence@nowhere", "quiet@sync", "silence@sync,block",
                            "wrong_byte@sync,value=256", "silence@sync,colour=1"})
        EXPECT_FALSE(parse_fault(bad, parsed, error)) << bad;
}

TEST(phone_emulator_fault_text, refuses_faults_the_phone_cannot_play)
{
    // The emulator is built directly, not through the fixture, because start() is expected to
    // fail. A wrong byte is set for the upload step, and the error text must name that step.
    emulator_config settings;
    settings.directory = "/tmp";
    settings.port_name = "COM_never_made";
    emulator_fault wrong;
    wrong.kind = fault_kind::wrong_byte;
    wrong.step = fault_step::upload;
    settings.faults = {wrong};
    phone_emulator emulator(settings);
    EXPECT_FALSE(emulator.start());
    EXPECT_NE(emulator.error().find("upload"), std::string::npos);
}

} // namespace
