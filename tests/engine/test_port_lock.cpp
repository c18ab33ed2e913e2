// The serial lock file that keeps a port this program's for a whole attempt, also while
// no handle holds it (the pause between the boot ROM's line and the boot loader's).

#include <gtest/gtest.h>

#ifndef _WIN32

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "port_lock.h"
#include "scratch_dir.h"
#include "serial_failure.h"
#include "serial_port_name.h"

namespace
{

class port_lock : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.ready());
        std::filesystem::create_directory(dir.file("lock"));
        set_port_lock_directory(dir.file("lock"));
        // A device that need not exist: the lock is named after its last part.
        ASSERT_TRUE(serial_set_port_device("COM3", dir.file("ttyTEST0").c_str()));
        serial_forget_failure();
    }
    void TearDown() override
    {
        port_lock_release();
        set_port_lock_directory("/run/lock");
    }
    std::string lock_file() const { return dir.file("lock/LCK..ttyTEST0"); }
    std::string text_of_lock() const
    {
        const std::vector<uint8_t> bytes = dir.read("lock/LCK..ttyTEST0");
        return std::string(bytes.begin(), bytes.end());
    }
    void write_lock(long pid)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%10ld\n", pid);
        ASSERT_TRUE(dir.write("lock/LCK..ttyTEST0", std::string(text)));
    }
    scratch_dir dir;
};

long dead_pid()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST_F(port_lock, holds_the_owner_pid_as_ten_digits_and_a_newline_until_released)
{
    ASSERT_TRUE(port_lock_take("COM3"));
    char expected[16];
    std::snprintf(expected, sizeof expected, "%10ld\n", static_cast<long>(getpid()));
    EXPECT_EQ(text_of_lock(), expected);
    EXPECT_TRUE(port_lock_take("COM3")); // this process's own lock is no obstacle
    port_lock_release();
    EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

TEST_F(port_lock, a_living_owner_keeps_the_port)
{
    const pid_t owner = fork();
    if (owner == 0) {
        pause();
        _exit(0);
    }
    write_lock(owner);
    EXPECT_FALSE(port_lock_take("COM3"));
    EXPECT_EQ(port_lock_holder(), static_cast<long>(owner));
    const serial_failure failure = serial_last_failure();
    ASSERT_NE(failure.call, nullptr);
    EXPECT_STREQ(failure.call, "lock");
    EXPECT_EQ(failure.code, EBUSY);
    port_lock_release(); // not ours: it stays
    EXPECT_TRUE(std::filesystem::exists(lock_file()));
    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
}

TEST_F(port_lock, a_dead_owner_file_is_taken_over)
{
    write_lock(dead_pid());
    EXPECT_TRUE(port_lock_take("COM3"));
    char expected[16];
    std::snprintf(expected, sizeof expected, "%10ld\n", static_cast<long>(getpid()));
    EXPECT_EQ(text_of_lock(), expected);
}

TEST_F(port_lock, without_a_lock_folder_the_open_alone_guards)
{
    set_port_lock_directory(dir.file("absent"));
    EXPECT_TRUE(port_lock_take("COM3"));
    EXPECT_EQ(serial_last_failure().call, nullptr);
}

} // namespace

#endif
