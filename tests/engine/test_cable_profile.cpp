// The whole exchange with a phone behind a real cable: the line moves 92,160 bytes a
// second at 921600 baud (115200 for the boot ROM), and every reply reaches the host a
// few milliseconds after the byte that caused it.

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol_phone.h"
#include "result_codes.h"

namespace
{

using namespace std::chrono_literals;

constexpr int CABLE_LATENCY_MS = 4;

class cable_profile : public protocol_test
{
  protected:
    emulator_config cable_config(int probe_latency_ms) const
    {
        emulator_config config = phone_config();
        config.pace_baud = -1; // the rate the host set on the line
        config.reply_latency_ms = CABLE_LATENCY_MS;
        config.probe_latency_ms = probe_latency_ms;
        return config;
    }

    // A block of data and a blank one keep a paced update to a few seconds.
    void use_small_image() { use_blocks({{0, fill_pattern}, {7, fill_erased}}); }

    void expect_whole_update()
    {
        ASSERT_EQ(connect_phone(PHONE_PORT), RESULT_OK);
        uint8_t identity[300] = {};
        ASSERT_EQ(read_phone_identity(identity), RESULT_OK);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(identity)),
                  "Q7N4-KRV-TW-Z105-0-V4_10_0");
        ASSERT_EQ(download_image(), RESULT_OK);
        ASSERT_TRUE(phone_->wait_until_done(10s));
        const emulator_report report = phone_->report();
        EXPECT_TRUE(report.checksum_ok);
        EXPECT_TRUE(report.final_reply_sent);
        EXPECT_TRUE(flash_matches_image());
        EXPECT_TRUE(report.violations.empty()) << report.violations.front();
    }
};

class probe_answer_latency : public cable_profile, public ::testing::WithParamInterface<int>
{
  protected:
    struct event_lines {
        std::mutex lock;
        std::vector<std::string> lines;
    };
    std::shared_ptr<event_lines> events_ = std::make_shared<event_lines>();

    emulator_config recorded(emulator_config config)
    {
        config.on_event = [events = events_](const std::string& line) {
            std::lock_guard<std::mutex> hold(events->lock);
            events->lines.push_back(line);
        };
        return config;
    }

    struct probe_answer {
        int probe;
        double ms_after;
        bool host_sent_on;
    };
    std::vector<probe_answer> answers()
    {
        std::lock_guard<std::mutex> hold(events_->lock);
        std::vector<probe_answer> found;
        for (const std::string& line : events_->lines) {
            probe_answer answer{};
            if (std::sscanf(line.c_str(), "probe %d answered (0xB0) %lf ms after it", &answer.probe,
                            &answer.ms_after) == 2) {
                answer.host_sent_on = line.find("the host had sent on") != std::string::npos;
                found.push_back(answer);
            }
        }
        return found;
    }
};

// An answer that reaches the host within its attempt (the 20 ms period, less the probe's
// own wire time and a millisecond for the host to wake) is caught at that probe, and the
// boot loader goes out once. A loaded machine now and then stalls the emulator's thread
// (its answer leaves late) or the host's before the probe goes out (its attempt ends
// early): the host is judged by when the answer actually left.
TEST_P(probe_answer_latency, whole_update_with_one_probe_and_one_upload)
{
    constexpr double CAUGHT_WITHIN_MS = 18.0;
    use_small_image();
    ASSERT_TRUE(start_phone(recorded(cable_config(GetParam()))));
    expect_whole_update();
    const emulator_report report = phone_->report();
    EXPECT_EQ(report.uploads_seen, 1);
    const std::vector<probe_answer> answered = answers();
    ASSERT_FALSE(answered.empty());
    for (const probe_answer& answer : answered) {
        if (answer.ms_after <= CAUGHT_WITHIN_MS && !answer.host_sent_on) {
            EXPECT_EQ(report.probes_seen, answer.probe)
                << "probe " << answer.probe << " was answered " << answer.ms_after
                << " ms after it, yet the host probed again";
            return;
        }
        std::printf("probe %d answered %.1f ms after it%s: taken by a later attempt\n",
                    answer.probe, answer.ms_after,
                    answer.host_sent_on ? ", after the host's attempt had ended" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(cable, probe_answer_latency, ::testing::Values(1, 8, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "probe_answered_after_" + std::to_string(info.param) + "ms";
                         });

// An answer that comes after its attempt is over is taken by the next one; the answer
// to that next probe, still in the cable, is no refusal of the upload.
TEST_F(cable_profile, probe_answer_later_than_its_attempt_still_connects_with_one_upload)
{
    use_small_image();
    ASSERT_TRUE(start_phone(cable_config(25)));
    expect_whole_update();
    EXPECT_EQ(phone_->report().uploads_seen, 1);
}

TEST_F(cable_profile, silent_phone_gives_up_after_all_probes)
{
    set_probe_period_us(2000);
    emulator_config config = cable_config(8);
    config.silent_probes = 1 << 30;
    ASSERT_TRUE(start_phone(config));
    EXPECT_EQ(connect_phone(PHONE_PORT), RESULT_NO_BOOT_ROM);
    ASSERT_TRUE(phone_->wait_until_done(5s));
    EXPECT_EQ(phone_->report().probes_seen, PROBE_ATTEMPTS);
}

emulator_fault fault_at(fault_kind kind, fault_step step, int position = 0, int block = 0)
{
    emulator_fault fault;
    fault.kind = kind;
    fault.step = step;
    fault.position = position;
    fault.block = block;
    fault.value = 0x00;
    return fault;
}

struct stage_fault {
    const char* name;
    emulator_fault fault;
    int32_t connect, identity, download; // what each step gives; 1 = not reached
};

void PrintTo(const stage_fault& c, std::ostream* out)
{
    *out << c.name;
}

class cable_fault : public cable_profile, public ::testing::WithParamInterface<stage_fault>
{
};

constexpr int32_t NOT_REACHED = 1;

// One fault in each stage ends that stage with its own result, behind the slow cable too.
TEST_P(cable_fault, ends_its_stage)
{
    const stage_fault& c = GetParam();
    set_reply_limit_ms(1000);
    use_small_image();
    emulator_config config = cable_config(8);
    config.faults = {c.fault};
    ASSERT_TRUE(start_phone(config));

    EXPECT_EQ(connect_phone(PHONE_PORT), c.connect);
    if (c.identity == NOT_REACHED)
        return;
    uint8_t identity[300] = {};
    EXPECT_EQ(read_phone_identity(identity), c.identity);
    if (c.download == NOT_REACHED)
        return;
    EXPECT_EQ(download_image(), c.download);
    EXPECT_EQ(loader_handle.load(), NO_PORT_HANDLE);
}

INSTANTIATE_TEST_SUITE_P(
    stages, cable_fault,
    ::testing::Values(stage_fault{"upload_refused_without_end",
                                  [] {
                                      emulator_fault f =
                                          fault_at(fault_kind::wrong_byte, fault_step::upload_ack);
                                      f.value = 0xE5;
                                      f.count = 1 << 30;
                                      return f;
                                  }(),
                                  RESULT_PHONE_SILENT, NOT_REACHED, NOT_REACHED},
                      stage_fault{"silent_at_the_synchronisation",
                                  fault_at(fault_kind::silence, fault_step::sync),
                                  RESULT_PHONE_SILENT, NOT_REACHED, NOT_REACHED},
                      stage_fault{"silent_inside_the_identity",
                                  fault_at(fault_kind::silence, fault_step::identity, 100),
                                  RESULT_OK, RESULT_PHONE_SILENT, NOT_REACHED},
                      stage_fault{"cable_pulled_inside_a_block",
                                  fault_at(fault_kind::hang_up, fault_step::block_piece, 40, 0),
                                  RESULT_OK, RESULT_OK, RESULT_LINE_GONE},
                      stage_fault{"wrong_release_byte_inside_a_block",
                                  fault_at(fault_kind::wrong_byte, fault_step::block_piece, 200, 0),
                                  RESULT_OK, RESULT_OK, RESULT_WRONG_HANDSHAKE}),
    [](const ::testing::TestParamInfo<stage_fault>& info) { return info.param.name; });

} // namespace
