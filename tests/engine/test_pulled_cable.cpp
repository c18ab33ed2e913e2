// A cable pulled at any stage of an update ends the attempt at once with the line gone,
// keeps the system's word for the failed call, and lets go of the port.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "port_lock.h"
#include "protocol_phone.h"
#include "result_codes.h"
#include "serial_failure.h"
#include "serial_port_name.h"

namespace
{

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// Noticing a pulled cable may take a poll wake-up and a scheduler tick on a loaded
// machine, never the phone's reply limit or the probe's 30 s.
constexpr auto NOTICE_LIMIT = 1s;

enum class stage { connect, identity, download };

struct pulled_case {
    const char* name;
    fault_step step;
    int block;
    int position;
    stage ends_in;
};

void PrintTo(const pulled_case& c, std::ostream* out)
{
    *out << c.name;
}

// When the emulated phone pulled its cable, taken on the phone's thread.
std::atomic<steady::rep> pulled_at{0};

void note_pull(const std::string& event)
{
    if (event.rfind("fault: hang-up", 0) == 0)
        pulled_at.store(steady::now().time_since_epoch().count());
}

std::string resolved(const std::string& path)
{
    char target[PATH_MAX];
    return ::realpath(path.c_str(), target) != nullptr ? std::string(target) : std::string();
}

// True when one of this process's descriptors still names `device`.
bool device_held(const std::string& device)
{
    DIR* descriptors = ::opendir("/proc/self/fd");
    if (descriptors == nullptr)
        return false;
    bool held = false;
    while (const dirent* entry = ::readdir(descriptors)) {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == device)
            held = true;
    }
    ::closedir(descriptors);
    return held;
}

// The port is let go: no descriptor of ours names it. The emulated phone, in this process
// too, opens the device for a moment after each close to reset the line, so a port still
// named after a while is one that was kept.
bool released(const std::string& device)
{
    const steady::time_point give_up = steady::now() + 5s;
    while (device_held(device)) {
        if (steady::now() >= give_up)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Lock files in the test's own folder: a pulled pseudo-terminal's number is soon another
// process's, while this attempt may still hold the lock named after it.
class pulled_test : public protocol_test
{
  protected:
    void SetUp() override
    {
        protocol_test::SetUp();
        set_port_lock_directory(workdir_.path());
    }
    void TearDown() override
    {
        protocol_test::TearDown();
        set_port_lock_directory("/run/lock");
    }
};

class pulled_cable : public pulled_test, public ::testing::WithParamInterface<pulled_case>
{
};

TEST_P(pulled_cable, ends_the_attempt_at_once_and_releases_the_port)
{
    const pulled_case& c = GetParam();
    use_blocks({{0, fill_pattern}, {1, fill_pattern}});
    emulator_config config = phone_config();
    config.min_reopen_pause_ms = 900;
    emulator_fault pull;
    pull.kind = fault_kind::hang_up;
    pull.step = c.step;
    pull.block = c.block;
    pull.position = c.position;
    config.faults = {pull};
    config.on_event = note_pull;
    pulled_at.store(0);
    ASSERT_TRUE(start_phone(config));
    const std::string device = resolved(phone_->link_path());
    ASSERT_FALSE(device.empty());
    // The port by its path, as `q7n4-flash --port PATH` names it: once the link is gone
    // the name leads nowhere, not to a standard serial port of this machine.
    ASSERT_TRUE(serial_set_port_device(PHONE_PORT, phone_->link_path().c_str()));

    int32_t result = connect_phone(PHONE_PORT);
    stage ended = stage::connect;
    uint8_t identity[300] = {};
    if (result == RESULT_OK) {
        ended = stage::identity;
        result = read_phone_identity(identity);
    }
    if (result == RESULT_OK) {
        ended = stage::download;
        result = download_image();
    }
    const steady::time_point noticed = steady::now();

    EXPECT_EQ(result, RESULT_LINE_GONE);
    EXPECT_EQ(ended, c.ends_in);
    ASSERT_NE(pulled_at.load(), 0) << "the phone never pulled its cable";
    const auto took = noticed - steady::time_point(steady::duration(pulled_at.load()));
    EXPECT_LT(took, NOTICE_LIMIT);
    std::printf("[ measured ] %s: noticed %.1f ms after the pull\n", c.name,
                std::chrono::duration<double, std::milli>(took).count());

    const serial_failure failure = serial_last_failure();
    ASSERT_NE(failure.call, nullptr) << "the failed call was not kept";
    EXPECT_NE(failure.code, 0);
    EXPECT_FALSE(serial_failure_text(failure).empty());

    EXPECT_EQ(loader_handle.load(), NO_PORT_HANDLE);
    EXPECT_TRUE(released(device)) << "the port is still held";
    // The phone books its hang-up just after the host may already have noticed it.
    EXPECT_TRUE(phone_->wait_until([](const emulator_report& r) { return r.hung_up; }, 5s));
    EXPECT_FALSE(phone_->report().final_reply_sent);
    EXPECT_FALSE(file_exists("program.log"));
}

INSTANTIATE_TEST_SUITE_P(
    stages, pulled_cable,
    ::testing::Values(
        pulled_case{"probe", fault_step::probe, 0, 0, stage::connect},
        pulled_case{"upload", fault_step::upload, 0, 4000, stage::connect},
        pulled_case{"upload_verdict", fault_step::upload_ack, 0, 0, stage::connect},
        pulled_case{"reopen", fault_step::reopen, 0, 0, stage::connect},
        pulled_case{"sync", fault_step::sync, 0, 0, stage::connect},
        pulled_case{"identity_ready", fault_step::identity_ready, 0, 0, stage::identity},
        pulled_case{"identity_block", fault_step::identity, 0, 100, stage::identity},
        pulled_case{"download_ready", fault_step::download_ready, 0, 0, stage::download},
        pulled_case{"block_header", fault_step::block_size, 1, 0, stage::download},
        pulled_case{"block_piece", fault_step::block_piece, 0, 10, stage::download},
        pulled_case{"checksum", fault_step::checksum, 0, 0, stage::download},
        pulled_case{"final_reply", fault_step::final_reply, 0, 0, stage::download}),
    [](const ::testing::TestParamInfo<pulled_case>& info) { return info.param.name; });

// A USB-serial driver whose adapter is pulled hangs its terminal up: every read then
// returns 0 (end of file) again and again, writes and ioctls fail with EIO, and poll
// reports POLLHUP. TIOCVHANGUP gives a pseudo-terminal exactly that state.
std::string hung_up_device;
std::atomic<steady::rep> hung_up_at{0};

bool hang_up_terminal()
{
    const int descriptor = ::open(hung_up_device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    const bool done = ::ioctl(descriptor, TIOCVHANGUP) == 0;
    ::close(descriptor);
    if (done)
        hung_up_at.store(steady::now().time_since_epoch().count());
    return done;
}

// Hangs the line up as the second block starts.
void hang_up_at_second_block(int32_t value)
{
    if (value == 2)
        hang_up_terminal();
}

enum class driver_stage { probe, identity, block };

struct driver_case {
    const char* name;
    driver_stage when;
};

void PrintTo(const driver_case& c, std::ostream* out)
{
    *out << c.name;
}

class driver_hang_up : public pulled_test, public ::testing::WithParamInterface<driver_case>
{
  protected:
    void TearDown() override
    {
        if (hanger_.joinable())
            hanger_.join();
        pulled_test::TearDown();
    }
    std::thread hanger_;
};

TEST_P(driver_hang_up, reads_at_end_of_file_end_the_attempt_at_once)
{
    const driver_case& c = GetParam();
    use_blocks({{0, fill_pattern}, {1, fill_pattern}, {2, fill_pattern}});
    emulator_config config = phone_config();
    config.min_reopen_pause_ms = 900;
    if (c.when == driver_stage::probe)
        config.silent_probes = 1 << 30;
    ASSERT_TRUE(start_phone(config));
    hung_up_device = resolved(phone_->link_path());
    ASSERT_FALSE(hung_up_device.empty());
    ASSERT_TRUE(serial_set_port_device(PHONE_PORT, phone_->link_path().c_str()));
    hung_up_at.store(0);
    // Needs CAP_SYS_ADMIN, and the port is held in exclusive mode: only root opens it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "hanging a terminal up (TIOCVHANGUP) needs root";

    int32_t result = RESULT_OK;
    switch (c.when) {
    case driver_stage::probe:
        hanger_ = std::thread([this] {
            if (phone_->wait_until([](const emulator_report& r) { return r.probes_seen >= 3; },
                                   10s))
                hang_up_terminal();
        });
        result = connect_phone(PHONE_PORT);
        break;
    case driver_stage::identity: {
        ASSERT_EQ(connect_phone(PHONE_PORT), RESULT_OK);
        ASSERT_TRUE(hang_up_terminal());
        uint8_t identity[300] = {};
        result = read_phone_identity(identity);
        break;
    }
    case driver_stage::block: {
        ASSERT_EQ(connect_phone(PHONE_PORT), RESULT_OK);
        uint8_t identity[300] = {};
        ASSERT_EQ(read_phone_identity(identity), RESULT_OK);
        register_progress(PHONE_PORT, hang_up_at_second_block);
        result = download_image();
        break;
    }
    }
    const steady::time_point noticed = steady::now();

    EXPECT_EQ(result, RESULT_LINE_GONE);
    ASSERT_NE(hung_up_at.load(), 0) << "the line was never hung up";
    const auto took = noticed - steady::time_point(steady::duration(hung_up_at.load()));
    EXPECT_LT(took, NOTICE_LIMIT);
    std::printf("[ measured ] %s: noticed %.1f ms after the hang-up\n", c.name,
                std::chrono::duration<double, std::milli>(took).count());
    const serial_failure failure = serial_last_failure();
    ASSERT_NE(failure.call, nullptr) << "the failed call was not kept";
    EXPECT_EQ(failure.code, EIO) << failure.call;
    EXPECT_EQ(loader_handle.load(), NO_PORT_HANDLE);
    EXPECT_TRUE(released(hung_up_device)) << "the port is still held";
}

INSTANTIATE_TEST_SUITE_P(stages, driver_hang_up,
                         ::testing::Values(driver_case{"probe", driver_stage::probe},
                                           driver_case{"identity", driver_stage::identity},
                                           driver_case{"block", driver_stage::block}),
                         [](const ::testing::TestParamInfo<driver_case>& info) {
                             return info.param.name;
                         });

} // namespace
