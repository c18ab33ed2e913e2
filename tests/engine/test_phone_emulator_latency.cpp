// The phone behind a real cable: every reply reaches the host a set latency after the byte
// that caused it, after the wire has carried what the host sent, and an answer the host no
// longer waits for still comes.
//
// Timing bounds: a reply can never come before its moment, so every sample must be at or
// after it. Late it can be on a loaded machine (two wake-ups, the phone's and the host's,
// lie between the moment and the host's read), so the upper bound is on the median of a
// few samples: it tells a phone that adds time of its own from a scheduler's hiccup.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "emulator_fixture.h"

namespace
{

using namespace emulator_host;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

using phone_emulator_latency = emulator_fixture;

// What a reply may take beyond its moment, at the median.
constexpr microseconds late_allowance{5000};

microseconds wire_time(size_t bytes, int baud)
{
    return baud > 0 ? microseconds(int64_t(bytes) * 10 * 1000000 / baud) : microseconds(0);
}

// How much later than its moment each reply came: never before it, and at the median
// within the allowance.
class reply_times
{
  public:
    void add(steady::duration taken, microseconds moment)
    {
        excess_.push_back(std::chrono::duration_cast<microseconds>(taken) - moment);
    }
    void expect_on_time(const char* what) const
    {
        ASSERT_FALSE(excess_.empty()) << what;
        std::vector<microseconds> sorted = excess_;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_GE(sorted.front().count(), 0) << what << ": a reply came before its moment";
        EXPECT_LT(sorted[sorted.size() / 2], late_allowance)
            << what << ": the median reply came " << sorted[sorted.size() / 2].count()
            << " us after its moment";
    }

  private:
    std::vector<microseconds> excess_;
};

// The host's byte (or bytes) out, then the reply byte, due `moment` after the write.
bool timed_reply(line& host, const uint8_t* bytes, size_t count, uint8_t reply, microseconds moment,
                 reply_times& times)
{
    const steady::time_point sent = steady::now();
    if (!host.send(bytes, count) || host.read_byte(1000) != reply)
        return false;
    times.add(steady::now() - sent, moment);
    return true;
}

struct probe_case {
    const char* name;
    int probe_latency_ms; // < 0: the reply latency's
    int reply_latency_ms;
    int pace_baud;
    int answered_after_us; // the moment the answer is due, after the probe's write
};

class phone_emulator_probe_latency : public emulator_fixture,
                                     public ::testing::WithParamInterface<probe_case>
{
};

TEST_P(phone_emulator_probe_latency, answers_each_probe_after_its_latency)
{
    const probe_case& test = GetParam();
    emulator_config settings = config();
    settings.probe_latency_ms = test.probe_latency_ms;
    settings.reply_latency_ms = test.reply_latency_ms;
    settings.pace_baud = test.pace_baud;
    phone_emulator& emulator = start(settings);
    line host;
    ASSERT_TRUE(host.open(emulator.link_path(), B115200));
    reply_times answers;
    const uint8_t probe[2] = {0x41, 0x54};
    for (int attempt = 0; attempt < 7; ++attempt) {
        host.discard_input();
        ASSERT_TRUE(
            timed_reply(host, probe, 2, 0xB0, microseconds(test.answered_after_us), answers))
            << "probe " << attempt + 1;
    }
    answers.expect_on_time("probe answer");
    EXPECT_TRUE(emulator.report().violations.empty());
}

INSTANTIATE_TEST_SUITE_P(
    cases, phone_emulator_probe_latency,
    ::testing::Values(probe_case{"probe_at_1_ms", 1, 4, 0, 1000},
                      probe_case{"probe_at_8_ms", 8, 4, 0, 8000},
                      probe_case{"probe_at_16_ms", 16, 4, 0, 16000},
                      // Unset, the probe answer has the reply latency, after the wire
                      // has carried "AT" (2 bytes at 115200 baud: 173 us).
                      probe_case{"reply_latency_paced", -1, 4, 115200, 4000 + 173},
                      probe_case{"instant", -1, 0, 0, 0}),
    [](const ::testing::TestParamInfo<probe_case>& info) { return std::string(info.param.name); });

struct reply_case {
    const char* name;
    int reply_latency_ms;
    int reply_delay_ms;
    int pace_baud;
};

class phone_emulator_reply_latency : public emulator_fixture,
                                     public ::testing::WithParamInterface<reply_case>
{
};

// Every reply of the boot loader, from synchronisation to the final reply, comes the
// latency (and a slow phone's delay) after the wire has carried its cause.
TEST_P(phone_emulator_reply_latency, every_later_reply_waits_for_the_wire_and_the_latency)
{
    const reply_case& test = GetParam();
    emulator_config settings = config();
    settings.reply_latency_ms = test.reply_latency_ms;
    settings.reply_delay_ms = test.reply_delay_ms;
    settings.probe_latency_ms = 0;
    settings.pace_baud = test.pace_baud;
    phone_emulator& emulator = start(settings);
    line host;
    ASSERT_TRUE(host.open(emulator.link_path(), B115200));
    ASSERT_GT(probe(host), 0);
    ASSERT_EQ(upload(host, boot_code), 0xB1);
    host.close();
    std::this_thread::sleep_for(milliseconds(20)); // the close is seen before the reopen
    ASSERT_TRUE(host.open(emulator.link_path(), B921600));
    // The phone times a reply from when it takes the cause off the line: let it see the
    // reopen first, so that the first sample is the cable's and not the reopen's.
    ASSERT_TRUE(emulator.wait_until(
        [](const emulator_report& report) { return report.host_opens == 2 && report.host_open; },
        milliseconds(5000)));

    const microseconds latency = milliseconds(test.reply_latency_ms + test.reply_delay_ms);
    // After the wire has carried the cause; the phone may read "0x20 0xAA" in two parts.
    const auto after = [&](size_t cause_bytes) {
        return latency + wire_time(cause_bytes, test.pace_baud);
    };
    reply_times replies;
    const uint8_t start[2] = {0x20, 0xAA};
    ASSERT_TRUE(timed_reply(host, start, 2, 0x55, after(1), replies));
    const uint8_t synced = 0x77;
    ASSERT_TRUE(timed_reply(host, &synced, 1, 0xAA, after(1), replies));
    ASSERT_TRUE(host.send({0x66}) && host.read_exact(identity.data(), 256));
    const uint8_t acknowledged = 0x55;
    ASSERT_TRUE(timed_reply(host, &acknowledged, 1, 0xAA, after(1), replies));
    const uint8_t download_request = 0x00;
    ASSERT_TRUE(timed_reply(host, &download_request, 1, 0xAA, after(1), replies));

    const std::vector<uint8_t> data = pattern(16 * 1024, 5);
    const uint8_t address[4] = {0x00, 0x00, 0x00, 0xA0};
    const uint8_t size[4] = {0x00, 0x40, 0x00, 0x00};
    const uint8_t status = 1;
    ASSERT_TRUE(timed_reply(host, address, 4, 0x55, after(4), replies));
    ASSERT_TRUE(timed_reply(host, size, 4, 0xAA, after(4), replies));
    ASSERT_TRUE(timed_reply(host, &status, 1, 0x55, after(1), replies));
    reply_times releases;
    for (size_t at = 0; at + 1024 < data.size(); at += 1024)
        ASSERT_TRUE(timed_reply(host, data.data() + at, 1024, 0x55, after(1024), releases));
    ASSERT_TRUE(
        timed_reply(host, data.data() + data.size() - 1024, 1024, 0xAA, after(1024), replies));
    const uint8_t zero[4] = {0, 0, 0, 0};
    ASSERT_TRUE(timed_reply(host, zero, 4, 0x55, after(4), replies));
    ASSERT_TRUE(timed_reply(host, zero, 4, 0xAA, after(4), replies));
    const std::array<uint8_t, 4> checksum = image_checksum({{0xA0000000, data}});
    ASSERT_TRUE(timed_reply(host, checksum.data(), 4, 0x55, after(4), replies));
    ASSERT_TRUE(done());

    replies.expect_on_time("handshakes, from 0x55 to 0xAA to the final reply");
    releases.expect_on_time("piece releases");
    const emulator_report report = emulator.report();
    EXPECT_TRUE(report.checksum_ok);
    EXPECT_TRUE(report.violations.empty()) << report.violations.front();
}

INSTANTIATE_TEST_SUITE_P(cases, phone_emulator_reply_latency,
                         ::testing::Values(reply_case{"latency_4_ms", 4, 0, 0},
                                           reply_case{"latency_and_slow_phone", 3, 5, 0},
                                           reply_case{"paced_921600_latency_4_ms", 4, 0, 921600},
                                           reply_case{"paced_921600_latency_16_ms", 16, 0, 921600}),
                         [](const ::testing::TestParamInfo<reply_case>& info) {
                             return std::string(info.param.name);
                         });

// A host that has given up on a probe and sent the next still gets the first answer: the
// cable delivers it, late, and the host must not take it for the second probe's. The second
// probe's answer is timed from its own arrival, not from when the phone got round to it.
// The phone's event lines say which answer came after the host had sent on.
TEST_F(phone_emulator_latency, an_answer_in_the_cable_comes_after_the_next_probe)
{
    // Shared with the phone's thread, which reports the host's close after this body has
    // returned (the fixture stops the phone only then).
    struct event_lines {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    const auto seen = std::make_shared<event_lines>();
    emulator_config settings = config();
    settings.probe_latency_ms = 30;
    settings.on_event = [seen](const std::string& text) {
        std::lock_guard<std::mutex> lock(seen->mutex);
        seen->lines.push_back(text);
    };
    phone_emulator& emulator = start(settings);
    line host;
    ASSERT_TRUE(host.open(emulator.link_path(), B115200));
    const microseconds latency = milliseconds(30);
    reply_times first_answers, second_answers;
    constexpr int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        const steady::time_point first = steady::now();
        ASSERT_TRUE(host.send({0x41, 0x54}));
        std::this_thread::sleep_for(milliseconds(5));
        host.discard_input();
        const steady::time_point second = steady::now();
        ASSERT_TRUE(host.send({0x41, 0x54}));
        ASSERT_EQ(host.read_byte(1000), 0xB0);
        first_answers.add(steady::now() - first, latency);
        ASSERT_EQ(host.read_byte(1000), 0xB0);
        second_answers.add(steady::now() - second, latency);
        EXPECT_EQ(host.read_byte(50), host_timed_out);
    }
    std::lock_guard<std::mutex> lock(seen->mutex);
    const std::vector<std::string>& events = seen->lines;
    std::string all_events;
    for (const std::string& text : events)
        all_events += "\n  " + text;
    SCOPED_TRACE("the phone's events:" + all_events);
    first_answers.expect_on_time("the answer to the given-up probe");
    second_answers.expect_on_time("the answer to the next probe");
    EXPECT_EQ(emulator.report().probes_answered, 2 * rounds);

    const auto answer_event = [&](int probe) {
        const std::string start = "probe " + std::to_string(probe) + " answered (0xB0) ";
        for (const std::string& text : events)
            if (text.rfind(start, 0) == 0)
                return text;
        return std::string();
    };
    for (int probe = 1; probe <= 2 * rounds; probe += 2) {
        EXPECT_NE(answer_event(probe).find("the host had sent on meanwhile"), std::string::npos)
            << "probe " << probe << ": " << answer_event(probe);
        const std::string next = answer_event(probe + 1);
        ASSERT_FALSE(next.empty()) << "probe " << probe + 1;
        EXPECT_EQ(next.find("sent on"), std::string::npos) << next;
    }
}

} // namespace
