// The waits for the phone: bounded by the reply limit, ended at once by a hang-up,
// and asleep while they wait.

#include <time.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <thread>

#include <gtest/gtest.h>

#include "link.h"
#include "pty_pair.h"

namespace
{

using clock_type = std::chrono::steady_clock;

// Tests that each blocking wait of the link, wait_rx_data, expect_byte and read_exact, fails once
// the reply limit passes in silence, ends early when the far end closes, and sleeps rather than
// spins while it waits. The LinkWait fixture opens the loader profile before each test and
// restores the default reply limit after. Each wait is wrapped in a wait_case as a function
// telling whether it got what it waited for, so one parameterised suite runs every check on all
// three.
double ms_since(clock_type::time_point start)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// CPU time used by the calling thread alone, in milliseconds; e.g. 2 s and 500000 ns give 2000.5.
double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

class LinkWait : public testing::Test
{
  protected:
    void SetUp() override
    {
        handle = open_port(pty.port_name(), line_profile::loader_line);
        ASSERT_NE(handle, NO_PORT_HANDLE);
    }
    void TearDown() override
    {
        close_port(handle);
        set_reply_limit_ms(DEFAULT_REPLY_LIMIT_MS);
    }

    pty_pair pty;
    port_handle handle = NO_PORT_HANDLE;
};

// Each wait, reduced to "did it get what it waited for".
struct wait_case {
    const char* label;
    std::function<bool(port_handle)> wait;
};

const wait_case WAITS[] = {
    {"wait_rx_data", [](port_handle h) { return wait_rx_data(h); }},
    {"expect_byte", [](port_handle h) { return expect_byte(h, 0xAA) != expect_outcome::silent; }},
    {"read_exact",
     [](port_handle h) {
         uint8_t block[256];
         return read_exact(h, block, sizeof block);
     }},
};

void PrintTo(const wait_case& c, std::ostream* out)
{
    *out << c.label;
}

class EachWait : public LinkWait, public testing::WithParamInterface<wait_case>
{
};

TEST_P(EachWait, EndsAfterTheReplyLimitWhenThePhoneIsSilent)
{
    set_reply_limit_ms(300);
    const auto start = clock_type::now();
    EXPECT_FALSE(GetParam().wait(handle));
    const double took = ms_since(start);
    // 295 allows for clock rounding, and 3000 ms is far below the 60 s default, so the limit set
    // here is the one obeyed.
    EXPECT_GE(took, 295.0);
    EXPECT_LT(took, 3000.0);
}

TEST_P(EachWait, EndsAtOnceWhenTheLineHangsUp)
{
    std::thread cable_pulled([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pty.close_master();
    });
    const auto start = clock_type::now();
    const bool got = GetParam().wait(handle); // the limit is still 60 s
    const double took = ms_since(start);
    cable_pulled.join();
    EXPECT_FALSE(got);
    // Ending well under 3000 ms shows the hang-up ended the wait, not the 60 s limit.
    EXPECT_LT(took, 3000.0);
}

TEST_P(EachWait, SleepsWhileItWaits)
{
    set_reply_limit_ms(1000);
    const double cpu_before = thread_cpu_ms();
    const auto start = clock_type::now();
    EXPECT_FALSE(GetParam().wait(handle));
    EXPECT_GE(ms_since(start), 995.0);
    // Under 10 ms of CPU over a one-second wait means the thread slept instead of polling.
    EXPECT_LT(thread_cpu_ms() - cpu_before, 10.0);
}

INSTANTIATE_TEST_SUITE_P(Waits, EachWait, testing::ValuesIn(WAITS),
                         [](const testing::TestParamInfo<wait_case>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(LinkWait, AWaitEndsAsSoonAsAByteArrives)
{
    std::thread phone([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pty.send({0xAA});
    });
    const auto start = clock_type::now();
    const expect_outcome outcome = expect_byte(handle, 0xAA);
    const double took = ms_since(start);
    phone.join();
    EXPECT_EQ(outcome, expect_outcome::matched);
    EXPECT_LT(took, 3000.0);
}

TEST_F(LinkWait, ReadExactRunsOutEvenWhenBytesKeepTrickling)
{
    set_reply_limit_ms(400);
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        // One byte every 30 ms would take about 256 × 30 = 7680 ms to fill the block, far past the
        // 400 ms limit, so read_exact must fail after about 400 ms even though data keeps coming.
        for (int sent = 0; sent < 200 && !stop.load(); ++sent) {
            pty.send({0x11});
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    uint8_t block[256];
    const auto start = clock_type::now();
    const bool complete = read_exact(handle, block, sizeof block);
    const double took = ms_since(start);
    stop.store(true);
    trickle.join();
    EXPECT_FALSE(complete);
    EXPECT_GE(took, 395.0);
    EXPECT_LT(took, 2000.0);
}

TEST_F(LinkWait, AfterAHangUpEveryOperationFailsAtOnce)
{
    // With the master closed before any call, every operation must fail: the read is not ok with 0
    // bytes, the write is not ok, write_all sends 0 and expect_byte reports silent.
    pty.close_master();
    const auto start = clock_type::now();
    EXPECT_FALSE(wait_tx_empty(handle));
    const transfer_result read = plain_read(handle, rx_buf, 3);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.count, 0u);
    tx_buf[0] = 0x55;
    EXPECT_FALSE(plain_write(handle, tx_buf, 1).ok);
    EXPECT_EQ(write_all(handle, tx_buf, 1), 0u);
    EXPECT_EQ(expect_byte(handle, 0xAA), expect_outcome::silent);
    EXPECT_LT(ms_since(start), 3000.0);
}

TEST_F(LinkWait, UnderTheDefaultLimitASecondOfSilenceIsWaitedOut)
{
    std::thread phone([&] {
        // The byte comes after 1200 ms of silence, far past the loader profile's 31 ms read
        // time-out, and the 60 s default limit must still let wait_rx_data see it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        pty.send({0x55});
    });
    const bool got = wait_rx_data(handle);
    phone.join();
    EXPECT_TRUE(got);
}

} // namespace
