// What the phone emulator reports when the host gets the line or the exchange wrong.

#include "emulator_fixture.h"

namespace
{

using namespace emulator_host;
using std::chrono::milliseconds;

using phone_emulator_violations = emulator_fixture;

enum class stage { boot_rom, boot_loader };

struct line_case {
    const char* name;
    stage at;
    bool raw; // false: the host applies nothing and finds the line as left
    speed_t speed;
    const char* violation;
};

class phone_emulator_line : public emulator_fixture, public ::testing::WithParamInterface<line_case>
{
};

// The phone sees the line through the master of the pseudo-terminal as soon as the
// host's first byte of a stage arrives.
TEST_P(phone_emulator_line, reports_a_line_the_host_did_not_set_right)
{
    const line_case& test = GetParam();
    phone_emulator& emulator = start(config());
    line host;
    if (test.at == stage::boot_loader) {
        ASSERT_TRUE(host.open(emulator.link_path(), B115200));
        ASSERT_GT(probe(host), 0);
        ASSERT_EQ(upload(host, boot_code), 0xB1);
        host.close();
        // The real host pauses a second before the reopen; the phone has seen the close
        // and left the line cooked long before that.
        ASSERT_TRUE(emulator.wait_until(
            [](const emulator_report& report) { return !report.host_open; }, milliseconds(10000)));
        ASSERT_TRUE(host.open(emulator.link_path(), test.speed, test.raw));
        ASSERT_TRUE(host.send({0x20}));
    } else {
        ASSERT_TRUE(host.open(emulator.link_path(), test.speed, test.raw));
        ASSERT_TRUE(host.send({0x41, 0x54}));
    }
    EXPECT_TRUE(wait_for_violation(test.violation)) << test.violation;
}

INSTANTIATE_TEST_SUITE_P(
    cases, phone_emulator_line,
    ::testing::Values(
        line_case{"rom_speed", stage::boot_rom, true, B9600,
                  "boot ROM line: speed 9600 instead of 115200"},
        line_case{"rom_cooked_echo", stage::boot_rom, false, B0, "boot ROM line: ECHO is set"},
        line_case{"rom_cooked_canonical", stage::boot_rom, false, B0,
                  "boot ROM line: ICANON is set"},
        line_case{"rom_cooked_flow_control", stage::boot_rom, false, B0,
                  "boot ROM line: IXON is set"},
        line_case{"rom_cooked_output", stage::boot_rom, false, B0, "boot ROM line: OPOST is set"},
        line_case{"rom_cooked_framing", stage::boot_rom, false, B0, "boot ROM line: CSTOPB is set"},
        line_case{"loader_speed", stage::boot_loader, true, B115200,
                  "boot loader line: speed 115200 instead of 921600"},
        line_case{"loader_cooked", stage::boot_loader, false, B0,
                  "boot loader line: ICANON is set"}),
    [](const ::testing::TestParamInfo<line_case>& info) { return std::string(info.param.name); });

TEST_F(phone_emulator_violations, a_right_line_gives_no_violation)
{
    phone_emulator& emulator = start(config());
    line host;
    ASSERT_TRUE(connect(host, emulator.link_path(), boot_code, identity));
    ASSERT_TRUE(host.expect(0xAA)); // the download's ready byte: the identity was taken
    const emulator_report report = emulator.report();
    EXPECT_TRUE(report.identity_acknowledged);
    EXPECT_TRUE(report.violations.empty()) << report.violations.front();
}

TEST_F(phone_emulator_violations, a_wrong_upload_check_byte_is_refused_until_the_host_gets_it_right)
{
    phone_emulator& emulator = start(config());
    line host;
    ASSERT_TRUE(host.open(emulator.link_path(), B115200));
    ASSERT_GT(probe(host), 0);
    uint8_t sum = 0;
    for (uint8_t byte : boot_code)
        sum ^= byte;
    const int refusal = upload(host, boot_code, sum ^ 0x01);
    EXPECT_GE(refusal, 0);
    EXPECT_NE(refusal, 0xB1);
    EXPECT_EQ(upload(host, boot_code), 0xB1);
    ASSERT_TRUE(emulator.wait_until(
        [](const emulator_report& report) { return report.upload_acknowledged; },
        milliseconds(10000)));

    const emulator_report report = emulator.report();
    EXPECT_EQ(report.uploads_seen, 2);
    EXPECT_TRUE(report.upload_xor_ok);
    EXPECT_TRUE(report.upload_acknowledged);
    EXPECT_TRUE(has_violation("upload: check byte"));
}

// A probe answer that reaches the host late is read by it as the answer to the upload; it
// then uploads once more, and the phone takes the same boot loader again.
TEST_F(phone_emulator_violations, the_same_upload_after_the_acknowledgement_is_taken_again)
{
    phone_emulator& emulator = start(config());
    line host;
    ASSERT_TRUE(host.open(emulator.link_path(), B115200));
    ASSERT_GT(probe(host), 0);
    ASSERT_EQ(upload(host, boot_code), 0xB1);
    EXPECT_EQ(upload(host, boot_code), 0xB1);
    ASSERT_TRUE(
        emulator.wait_until([](const emulator_report& report) { return report.uploads_seen == 2; },
                            milliseconds(10000)));
    EXPECT_TRUE(emulator.report().violations.empty()) << emulator.report().violations.front();

    // Anything else after the acknowledgement is wrong.
    ASSERT_TRUE(host.send({0x41}));
    EXPECT_TRUE(wait_for_violation("after the upload was taken"));
}

// The host steps that the phone checks, each with a wrong byte in place of the right one.
struct handshake_case {
    const char* name;
    int step; // 0: the first byte at 921600, 1: the identity request, 2: the download start
    uint8_t wrong;
    const char* violation;
};

class phone_emulator_handshake : public emulator_fixture,
                                 public ::testing::WithParamInterface<handshake_case>
{
};

TEST_P(phone_emulator_handshake, reports_a_wrong_host_byte_and_waits_for_the_close)
{
    const handshake_case& test = GetParam();
    phone_emulator& emulator = start(config());
    line host;
    ASSERT_TRUE(host.open(emulator.link_path(), B115200));
    ASSERT_GT(probe(host), 0);
    ASSERT_EQ(upload(host, boot_code), 0xB1);
    host.close();
    std::this_thread::sleep_for(milliseconds(20));
    ASSERT_TRUE(host.open(emulator.link_path(), B921600));
    if (test.step >= 1) {
        ASSERT_GT(synchronise(host), 0);
        ASSERT_TRUE(host.expect(0xAA));
    }
    if (test.step >= 2) {
        ASSERT_TRUE(host.send({0x66}) && host.read_exact(identity.data(), 256) &&
                    host.send({0x55}));
        ASSERT_TRUE(host.expect(0xAA));
    }
    ASSERT_TRUE(host.send(&test.wrong, 1));
    EXPECT_TRUE(wait_for_violation(test.violation)) << test.violation;
    // The phone stops answering; the attempt ends when the host gives up.
    EXPECT_EQ(host.read_byte(100), host_timed_out);
    host.close();
    ASSERT_TRUE(done());
    EXPECT_NE(emulator.report().outcomes.at(0).find("stopped after a violation"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    cases, phone_emulator_handshake,
    ::testing::Values(handshake_case{"first_loader_byte", 0, 0x21,
                                     "synchronisation: expected 0x20 first, got 0x21"},
                      handshake_case{"identity_request", 1, 0x65, "expected 0x66, got 0x65"},
                      handshake_case{"download_start", 2, 0x01, "expected 0x00, got 0x01"}),
    [](const ::testing::TestParamInfo<handshake_case>& info) {
        return std::string(info.param.name);
    });

TEST_F(phone_emulator_violations, reports_a_reopen_sooner_than_the_boot_loader_can_start)
{
    emulator_config settings = config();
    settings.min_reopen_pause_ms = 900;
    {
        // Too soon, yet the phone goes on: it synchronises and identifies itself.
        phone_emulator& emulator = start(settings);
        line host;
        ASSERT_TRUE(connect(host, emulator.link_path(), boot_code, identity, 20));
        EXPECT_TRUE(has_violation("reopen: the host reopened the port"));
        EXPECT_LT(emulator.report().reopen_pause_ms, 900);
    }
    {
        // No pause at all: the phone may never see the port hung up, only the file watch's
        // close and the open after it.
        phone_emulator& emulator = start(settings);
        line host;
        ASSERT_TRUE(host.open(emulator.link_path(), B115200) && probe(host) > 0 &&
                    upload(host, boot_code) == 0xB1);
        host.close();
        ASSERT_TRUE(host.open(emulator.link_path(), B921600));
        EXPECT_TRUE(wait_for_violation("reopen: the host reopened the port"));
        EXPECT_GE(emulator.report().reopen_pause_ms, 0);
        EXPECT_LT(emulator.report().reopen_pause_ms, 900);
    }
}

TEST_F(phone_emulator_violations, reports_an_unknown_fill_status)
{
    phone_emulator& emulator = start(config());
    line host;
    ASSERT_TRUE(connect(host, emulator.link_path(), boot_code, identity));
    ASSERT_TRUE(host.expect(0xAA) && host.send({0x00}));
    ASSERT_TRUE(send_header(host, 0xA0000000, block_size, 4));
    EXPECT_TRUE(wait_for_violation("fill status 0x04"));
}

} // namespace
