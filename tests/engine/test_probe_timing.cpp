// The boot ROM behind a real cable answers milliseconds late: a hand-played ROM on a
// pseudo-terminal answers the probe after a set delay, or sends a late probe answer
// ahead of its verdict on the upload.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "connect.h"
#include "image.h"
#include "link.h"
#include "pty_pair.h"
#include "result_codes.h"

namespace
{

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr int ROM_PORT_INDEX = 3; // pty_pair links COM3

class probe_timing : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        image_init();
        set_probe_period_us(DEFAULT_PROBE_PERIOD_US);
        port_table[ROM_PORT_INDEX].active.store(1);
        handle = open_port(pty.port_name(), line_profile::rom_line);
        ASSERT_NE(handle, NO_PORT_HANDLE);
    }
    void TearDown() override
    {
        if (phone.joinable())
            phone.join();
        close_port(handle);
        set_reply_limit_ms(DEFAULT_REPLY_LIMIT_MS);
    }

    pty_pair pty;
    port_handle handle = NO_PORT_HANDLE;
    std::thread phone;
};

class probe_answer_delay : public probe_timing, public ::testing::WithParamInterface<int>
{
};

// The answer gets the whole attempt to arrive: it is taken at the attempt that asked
// for it, and no further probe goes out. The ROM answers every later probe at once, as a
// real one does, so that an answer sent late (a loaded machine oversleeps the delay now
// and then) still connects; the host is judged by when the first answer actually left.
TEST_P(probe_answer_delay, is_caught_at_the_first_attempt)
{
    constexpr auto CAUGHT_WITHIN = std::chrono::milliseconds(18);
    const int delay_ms = GetParam();
    std::atomic<int> probes{0};
    std::atomic<clock_type::rep> first_answer_at{0};
    const auto started = clock_type::now();
    phone = std::thread([&] {
        while (pty.receive(2, 300) == std::vector<uint8_t>{'A', 'T'}) {
            if (probes.fetch_add(1) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
                first_answer_at.store(clock_type::now().time_since_epoch().count());
            }
            pty.send({0xB0});
        }
    });

    EXPECT_EQ(probe_boot_rom(handle, ROM_PORT_INDEX), RESULT_OK);
    const auto took = clock_type::now() - started;
    phone.join(); // after 300 ms without a further probe
    const auto answered_after =
        clock_type::time_point(clock_type::duration(first_answer_at.load())) - started;
    EXPECT_GE(took, std::chrono::milliseconds(delay_ms));
    if (answered_after > CAUGHT_WITHIN) {
        std::printf("the first answer left %.1f ms after the probe: taken by a later attempt\n",
                    std::chrono::duration<double, std::milli>(answered_after).count());
        return;
    }
    EXPECT_LT(took, std::chrono::milliseconds(DEFAULT_PROBE_PERIOD_US / 1000));
    EXPECT_EQ(probes.load(), 1) << "a second probe went out";
}

INSTANTIATE_TEST_SUITE_P(cable_delays, probe_answer_delay, ::testing::Values(1, 3, 8, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "ms";
                         });

TEST_F(probe_timing, an_echo_before_the_answer_is_passed_over)
{
    phone = std::thread([&] {
        if (pty.receive(2, 2000).size() != 2)
            return;
        pty.send({'A', 'T'});
        std::this_thread::sleep_for(5ms);
        pty.send({0xB0});
    });
    EXPECT_EQ(probe_boot_rom(handle, ROM_PORT_INDEX), RESULT_OK);
    phone.join();
    EXPECT_TRUE(pty.receive(1, 100).empty()) << "a second probe went out";
}

TEST_F(probe_timing, a_cancel_is_seen_at_the_end_of_the_running_attempt)
{
    set_probe_period_us(10000);
    std::atomic<bool> stop{false};
    phone = std::thread([&] {
        while (!stop.load())
            pty.receive(4096, 20);
    });
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        port_table[ROM_PORT_INDEX].active.store(0);
    });
    const auto started = clock_type::now();
    EXPECT_EQ(probe_boot_rom(handle, ROM_PORT_INDEX), RESULT_CANCELLED);
    const auto took = clock_type::now() - started;
    canceller.join();
    stop.store(true);
    phone.join();            // here, while `stop` is still in scope: the phone thread reads it
    handle = NO_PORT_HANDLE; // the probe closed it
    // The cancel is seen at the end of the attempt that was running.
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 200ms + 10ms + 100ms);
}

// The answer to an earlier probe that the cable delivered late is not the ROM's
// verdict: the upload is not sent again, and the real verdict is taken.
TEST_F(probe_timing, a_late_probe_answer_before_the_verdict_is_no_refusal)
{
    for (uint32_t i = 0; i < boot_code_length; ++i)
        boot_code[i] = static_cast<uint8_t>(i * 5 + 1);
    std::atomic<std::size_t> upload_bytes{0};
    phone = std::thread([&] {
        const std::vector<uint8_t> upload = pty.receive(3 + boot_code_length + 1, 10000);
        upload_bytes.store(upload.size());
        pty.send({0xB0, 0xB1});
    });
    EXPECT_EQ(upload_boot_loader(handle), RESULT_OK);
    phone.join();
    EXPECT_EQ(upload_bytes.load(), 3 + boot_code_length + 1);
    EXPECT_TRUE(pty.receive(1, 200).empty()) << "the boot loader went out again";
}

} // namespace
