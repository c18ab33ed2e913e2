// Catching the boot ROM, uploading the boot loader and opening the loader connection,
// against the emulated phone on a pseudo-terminal.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "protocol_phone.h"
#include "result_codes.h"

namespace
{

using namespace std::chrono_literals;

class connect_test : public protocol_test
{
  protected:
    // The connect succeeded and left the loader connection on PHONE_PORT.
    void expect_connected(int32_t result)
    {
        ASSERT_EQ(result, RESULT_OK);
        EXPECT_NE(loader_handle.load(), NO_PORT_HANDLE);
        EXPECT_EQ(loader_port.load(), PHONE_PORT_INDEX);
        ASSERT_TRUE(phone_->wait_until([](const emulator_report& r) { return r.sync_done; }, 5s));
        const emulator_report report = phone_->report();
        EXPECT_TRUE(report.upload_xor_ok);
        EXPECT_EQ(report.boot_code, std::vector<uint8_t>(boot_code, boot_code + boot_code_length));
        EXPECT_GE(report.reopen_pause_ms, 900);
        EXPECT_TRUE(report.violations.empty()) << report.violations.front();
    }

    // The connect gave up and let go of the port.
    void expect_port_released()
    {
        EXPECT_EQ(loader_handle.load(), NO_PORT_HANDLE);
        EXPECT_TRUE(phone_->wait_until([](const emulator_report& r) { return !r.host_open; }, 5s))
            << "the port is still held";
        const port_handle again = open_port(PHONE_PORT, line_profile::rom_line);
        EXPECT_NE(again, NO_PORT_HANDLE) << "the port cannot be opened again";
        close_port(again);
    }
};

struct recoverable_reply_case {
    const char* name;
    int silent_probes;
    std::vector<emulator_fault> faults;
    int uploads;      // how often the boot loader goes out
    int least_probes; // probes before the answer that counts
};

void PrintTo(const recoverable_reply_case& c, std::ostream* out)
{
    *out << c.name;
}

class connect_recovers : public connect_test,
                         public ::testing::WithParamInterface<recoverable_reply_case>
{
};

// Unanswered probes, stray bytes and refusals are sat out; the connect still ends open.
TEST_P(connect_recovers, and_opens_the_loader_connection)
{
    const recoverable_reply_case& c = GetParam();
    emulator_config config = phone_config();
    config.silent_probes = c.silent_probes;
    config.faults = c.faults;
    ASSERT_TRUE(start_phone(config));
    register_progress(PHONE_PORT, progress_recorder::record);

    expect_connected(connect_phone(PHONE_PORT));
    const emulator_report report = phone_->report();
    EXPECT_EQ(report.uploads_seen, c.uploads);
    EXPECT_GE(report.probes_seen, c.least_probes);
    // Only the start is reported: 257 would tell the window that the update is done.
    EXPECT_EQ(progress_recorder::taken(), (std::vector<int32_t>{0}));
}

emulator_fault fault(fault_kind kind, fault_step step, uint8_t value, int count)
{
    emulator_fault f;
    f.kind = kind;
    f.step = step;
    f.value = value;
    f.count = count;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    replies, connect_recovers,
    ::testing::Values(
        recoverable_reply_case{"silent_probes", 25, {}, 1, 26},
        recoverable_reply_case{
            "echo", 0, {fault(fault_kind::wrong_byte, fault_step::probe, 'A', 2)}, 1, 3},
        recoverable_reply_case{"refused_upload",
                               0,
                               {fault(fault_kind::wrong_byte, fault_step::upload_ack, 0xB2, 1)},
                               2,
                               1},
        recoverable_reply_case{"wrong_sync_reply",
                               0,
                               {fault(fault_kind::wrong_byte, fault_step::sync, 0x66, 3)},
                               1,
                               1}),
    [](const ::testing::TestParamInfo<recoverable_reply_case>& info) { return info.param.name; });

// What the phone had seen when the engine said that its boot ROM answered.
struct answer_seen {
    static inline phone_emulator* phone = nullptr;
    static inline std::atomic<int> calls{0};
    static inline std::atomic<int> probes{-1};
    static inline std::atomic<int> uploads{-1};
    static void record()
    {
        const emulator_report report = phone->report();
        probes.store(report.probes_seen);
        uploads.store(report.uploads_seen);
        calls.fetch_add(1);
    }
};

class connect_answer_test : public connect_test
{
  protected:
    // A phone that leaves `silent_probes` unanswered, watched through the callback.
    ::testing::AssertionResult start_watched_phone(int silent_probes)
    {
        emulator_config config = phone_config();
        config.silent_probes = silent_probes;
        const ::testing::AssertionResult started = start_phone(config);
        answer_seen::phone = phone_.get();
        answer_seen::calls.store(0);
        set_boot_rom_answered_callback(answer_seen::record);
        return started;
    }
};

// A front-end tells a phone being connected from a port still waiting: the engine says so
// once, on the answer, before the boot loader goes up; never for a phone that stays off.
TEST_F(connect_answer_test, is_said_once_on_the_answer_before_the_upload)
{
    ASSERT_TRUE(start_watched_phone(3));
    expect_connected(connect_phone(PHONE_PORT));
    EXPECT_EQ(answer_seen::calls.load(), 1);
    EXPECT_GE(answer_seen::probes.load(), 4);
    EXPECT_EQ(answer_seen::uploads.load(), 0);
}

TEST_F(connect_answer_test, is_never_said_when_the_boot_rom_stays_silent)
{
    set_probe_period_us(0);
    set_probe_attempts(20);
    ASSERT_TRUE(start_watched_phone(1000000));
    EXPECT_EQ(connect_phone(PHONE_PORT), RESULT_NO_BOOT_ROM);
    set_probe_attempts(PROBE_ATTEMPTS);
    EXPECT_EQ(answer_seen::calls.load(), 0);
    expect_port_released();
}

TEST_F(connect_test, gives_up_after_exactly_1500_unanswered_probes)
{
    set_probe_period_us(0);
    emulator_config config = phone_config();
    config.silent_probes = 1000000;
    ASSERT_TRUE(start_phone(config));

    EXPECT_EQ(connect_phone(PHONE_PORT), RESULT_NO_BOOT_ROM);
    ASSERT_TRUE(phone_->wait_until_done(5s));
    EXPECT_EQ(phone_->report().probes_seen, PROBE_ATTEMPTS);
    expect_port_released();
}

TEST_F(connect_test, paces_the_probe_attempts)
{
    set_probe_period_us(10000);
    emulator_config config = phone_config();
    config.silent_probes = 40;
    ASSERT_TRUE(start_phone(config));

    const auto started = std::chrono::steady_clock::now();
    expect_connected(connect_phone(PHONE_PORT));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // 40 attempts of 10 ms before the answer, then the fixed 1000 ms pause.
    EXPECT_GE(elapsed, 1000ms + 40 * 10ms);
}

// A port table whose active flag goes out ends the probing, even when the ROM answered.
void cancel_at_connect_start(int32_t value)
{
    if (value == 0)
        port_table[PHONE_PORT_INDEX].active.store(0);
}

TEST_F(connect_test, cancel_wins_over_the_probe_answer)
{
    ASSERT_TRUE(start_phone());
    register_progress(PHONE_PORT, cancel_at_connect_start);

    EXPECT_EQ(connect_phone(PHONE_PORT), RESULT_CANCELLED);
    ASSERT_TRUE(phone_->wait_until_done(5s));
    EXPECT_EQ(phone_->report().probes_seen, 1);
    EXPECT_EQ(phone_->report().uploads_seen, 0);
    expect_port_released();
}

TEST_F(connect_test, cancel_from_another_thread_ends_the_probing)
{
    emulator_config config = phone_config();
    config.silent_probes = 1000000;
    ASSERT_TRUE(start_phone(config));

    std::thread canceller([this] {
        phone_->wait_until([](const emulator_report& r) { return r.probes_seen >= 5; }, 10s);
        port_deactivate(PHONE_PORT);
    });
    const int32_t result = connect_phone(PHONE_PORT);
    canceller.join();
    EXPECT_EQ(result, RESULT_CANCELLED);
    ASSERT_TRUE(phone_->wait_until_done(5s));
    EXPECT_LT(phone_->report().probes_seen, PROBE_ATTEMPTS);
    expect_port_released();
}

// A bench that waits for the next phone probes past the window's 1500 attempts, and a
// cancel still ends it.
class connect_without_probe_limit : public connect_test
{
  protected:
    void SetUp() override
    {
        connect_test::SetUp();
        set_probe_period_us(0);
        set_probe_attempts(PROBE_UNTIL_CANCELLED);
    }
    void TearDown() override
    {
        set_probe_attempts(PROBE_ATTEMPTS);
        connect_test::TearDown();
    }
};

TEST_F(connect_without_probe_limit, catches_a_phone_switched_on_after_1500_probes)
{
    emulator_config config = phone_config();
    config.silent_probes = PROBE_ATTEMPTS + 500;
    ASSERT_TRUE(start_phone(config));

    expect_connected(connect_phone(PHONE_PORT));
    EXPECT_GT(phone_->report().probes_seen, PROBE_ATTEMPTS + 500);
}

TEST_F(connect_without_probe_limit, ends_on_cancel)
{
    emulator_config config = phone_config();
    config.silent_probes = 1000000;
    ASSERT_TRUE(start_phone(config));

    std::thread canceller([this] {
        phone_->wait_until(
            [](const emulator_report& r) { return r.probes_seen > PROBE_ATTEMPTS + 100; }, 60s);
        port_deactivate(PHONE_PORT);
    });
    const int32_t result = connect_phone(PHONE_PORT);
    canceller.join();
    EXPECT_EQ(result, RESULT_CANCELLED);
    ASSERT_TRUE(phone_->wait_until_done(5s));
    EXPECT_GT(phone_->report().probes_seen, PROBE_ATTEMPTS + 100);
    expect_port_released();
}

struct not_ready_case {
    const char* name;
    int32_t engine_ready;
    bool boot_code_clean;
};

void PrintTo(const not_ready_case& c, std::ostream* out)
{
    *out << c.name;
}

class connect_refuses : public connect_test, public ::testing::WithParamInterface<not_ready_case>
{
};

// Nothing is touched: the port stays closed and its active flag unset.
TEST_P(connect_refuses, without_touching_the_port)
{
    ASSERT_TRUE(start_phone());
    engine_ready = GetParam().engine_ready;
    boot_code_clean = GetParam().boot_code_clean;
    register_progress(PHONE_PORT, progress_recorder::record);

    EXPECT_EQ(connect_phone(PHONE_PORT), RESULT_NOT_READY);
    EXPECT_EQ(port_table[PHONE_PORT_INDEX].active.load(), 0);
    EXPECT_EQ(port_table[PHONE_PORT_INDEX].handle.load(), NO_PORT_HANDLE);
    EXPECT_TRUE(progress_recorder::taken().empty());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(phone_->report().host_opens, 0);
}

INSTANTIATE_TEST_SUITE_P(engine_state, connect_refuses,
                         ::testing::Values(not_ready_case{"engine_not_initialised", 0, true},
                                           not_ready_case{"boot_loader_not_clean", 1, false}),
                         [](const ::testing::TestParamInfo<not_ready_case>& info) {
                             return info.param.name;
                         });

TEST_F(connect_test, port_that_cannot_be_opened)
{
    ASSERT_EQ(::symlink("/nonexistent/tty", "COM7"), 0);
    EXPECT_EQ(connect_phone("COM7"), RESULT_PORT_NOT_OPENED);
    EXPECT_EQ(port_table[7].active.load(), 1);
    EXPECT_EQ(connect_phone("LPT1"), RESULT_PORT_NOT_OPENED);
}

struct gives_up_case {
    const char* name;
    emulator_fault fault;
};

void PrintTo(const gives_up_case& c, std::ostream* out)
{
    *out << c.name;
}

class connect_gives_up : public connect_test, public ::testing::WithParamInterface<gives_up_case>
{
};

// A phone that falls silent after the probe, or answers wrongly without end, ends the
// connect with its own result once the reply limit has passed.
TEST_P(connect_gives_up, with_phone_silent_at_the_reply_limit_and_releases_the_port)
{
    constexpr int limit_ms = 500;
    set_reply_limit_ms(limit_ms);
    emulator_config config = phone_config();
    config.faults = {GetParam().fault};
    ASSERT_TRUE(start_phone(config));

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(connect_phone(PHONE_PORT), RESULT_PHONE_SILENT);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(limit_ms));
    // The 1000 ms pause before the second stage, the upload and a loaded machine.
    EXPECT_LT(took, std::chrono::milliseconds(limit_ms + 1000 + 3000));
    expect_port_released();
}

constexpr int WITHOUT_END = 1000000;

INSTANTIATE_TEST_SUITE_P(
    steps, connect_gives_up,
    ::testing::Values(
        gives_up_case{"silent_after_the_upload",
                      fault(fault_kind::silence, fault_step::upload_ack, 0, 1)},
        gives_up_case{"silent_after_0xAA", fault(fault_kind::silence, fault_step::sync, 0, 1)},
        gives_up_case{"refuses_every_upload",
                      fault(fault_kind::wrong_byte, fault_step::upload_ack, 0xE5, WITHOUT_END)},
        gives_up_case{"answers_0xAA_wrongly_without_end",
                      fault(fault_kind::wrong_byte, fault_step::sync, 0x66, WITHOUT_END)}),
    [](const ::testing::TestParamInfo<gives_up_case>& info) { return info.param.name; });

TEST_F(connect_test, pulled_cable_during_the_upload_ends_at_once)
{
    emulator_config config = phone_config();
    emulator_fault pulled = fault(fault_kind::hang_up, fault_step::upload, 0, 1);
    pulled.position = 4000;
    config.faults = {pulled};
    ASSERT_TRUE(start_phone(config));

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(connect_phone(PHONE_PORT), RESULT_LINE_GONE);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(loader_handle.load(), NO_PORT_HANDLE);
}

} // namespace
