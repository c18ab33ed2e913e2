// Opening a port: name to device, exclusive access, the stale handle of a port
// entry, and the two line profiles as the far end of the cable sees them.

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "link.h"
#include "pty_pair.h"
#include "serial_failure.h"

namespace
{

// Tests open_port and close_port on pseudo-terminals reached by COM names: the line settings each
// profile leaves on the terminal, that every byte value passes unchanged, exclusive locking, the
// handle kept in port_table, and that failed or repeated opens and closes never touch a descriptor
// number the system has since reused. descriptor_open tells whether a number is still an open
// descriptor by asking fcntl for its flags, which fails on a closed one. Several tests rely on the
// system handing out the lowest free descriptor number, so a handle just closed is the number the
// next open gets.
bool descriptor_open(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

// Everything a terminal driver could do to the bytes, and the wrong framing.
void cook(const pty_pair& pty)
{
    // Puts the slave in canonical, echoing, translating mode with 7 data bits, two stop bits,
    // parity, hardware flow control, 9600 baud, VMIN 1 and VTIME 5, so the profile tests can see
    // open_port clear each of these.
    termios settings = pty.slave_settings();
    settings.c_iflag |= ICRNL | IXON | IXOFF | IXANY | ISTRIP | INPCK | PARMRK;
    settings.c_oflag |= OPOST | ONLCR;
    settings.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    settings.c_cflag = (settings.c_cflag & ~CSIZE) | CS7 | CSTOPB | PARENB | CRTSCTS;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 5;
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    pty.set_slave_settings(settings);
}

// profile_case gives each line_profile the speed open_port must set, B115200 for rom and B921600
// for loader, and the label used as the test name suffix.
struct profile_case {
    line_profile profile;
    speed_t speed;
    const char* label;
};

class LineProfile : public testing::TestWithParam<profile_case>
{
};

TEST_P(LineProfile, SetsSpeedAndRawEightNOneOverACookedLine)
{
    pty_pair pty;
    cook(pty);
    const port_handle handle = open_port(pty.port_name(), GetParam().profile);
    ASSERT_NE(handle, NO_PORT_HANDLE);

    // The locking tests show open_port works on the slave device, so the slave's settings are
    // those the open applied.
    const termios seen = pty.slave_settings();
    EXPECT_EQ(cfgetospeed(&seen), GetParam().speed);
    EXPECT_EQ(cfgetispeed(&seen), GetParam().speed);
    EXPECT_EQ(seen.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(seen.c_cflag & (CSTOPB | PARENB | CRTSCTS), 0u);
    // CREAD must be on so bytes are received, and CLOCAL on so the modem control lines are
    // ignored.
    EXPECT_EQ(seen.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(seen.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP | INPCK | PARMRK), 0u);
    EXPECT_EQ(seen.c_oflag & OPOST, 0u);
    EXPECT_EQ(seen.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // VMIN and VTIME both 0 make a read return at once with whatever is queued instead of
    // blocking.
    EXPECT_EQ(seen.c_cc[VMIN], 0);
    EXPECT_EQ(seen.c_cc[VTIME], 0);
    close_port(handle);
}

TEST_P(LineProfile, EveryByteValueTravelsUnchangedBothWays)
{
    pty_pair pty;
    cook(pty);
    const port_handle handle = open_port(pty.port_name(), GetParam().profile);
    ASSERT_NE(handle, NO_PORT_HANDLE);
    std::vector<uint8_t> all(256);
    for (int value = 0; value < 256; ++value)
        all[value] = static_cast<uint8_t>(value);

    // All 256 values, including CR, the flow-control characters and the high-bit bytes the cooked
    // settings would alter, must arrive as sent in both directions.
    const transfer_result written = plain_write(handle, all.data(), all.size());
    EXPECT_TRUE(written.ok);
    EXPECT_EQ(written.count, all.size());
    EXPECT_EQ(pty.receive(all.size(), 2000), all);

    pty.send(all);
    std::vector<uint8_t> back(all.size());
    ASSERT_TRUE(read_exact(handle, back.data(), back.size()));
    EXPECT_EQ(back, all);
    // Nothing was echoed to the phone.
    EXPECT_TRUE(pty.receive(1, 50).empty());
    close_port(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, LineProfile,
    testing::Values(profile_case{line_profile::rom_line, B115200, "rom"},
                    profile_case{line_profile::loader_line, B921600, "loader"}),
    [](const testing::TestParamInfo<profile_case>& info) { return std::string(info.param.label); });

// The open asks the driver for low latency; a pseudo-terminal has no such setting and
// refuses, which is no failure of the port.
TEST(OpenPort, APortWithoutLowLatencyOpensWithNoFailureNoted)
{
    pty_pair pty;
    // The recorded failure is cleared first so only calls noted during this open can show in
    // serial_last_failure.
    serial_forget_failure();
    const port_handle handle = open_port(pty.port_name(), line_profile::loader_line);
    ASSERT_NE(handle, NO_PORT_HANDLE);
    // Streaming the call name shows which call was recorded if the check fails.
    EXPECT_EQ(serial_last_failure().call, nullptr) << serial_last_failure().call;
    EXPECT_FALSE(line_gone(handle));
    close_port(handle);
}

TEST(OpenPort, ReopeningWithTheOtherProfileChangesTheSpeed)
{
    pty_pair pty;
    port_handle handle = open_port(pty.port_name(), line_profile::rom_line);
    ASSERT_NE(handle, NO_PORT_HANDLE);
    close_port(handle);
    handle = open_port(pty.port_name(), line_profile::loader_line);
    ASSERT_NE(handle, NO_PORT_HANDLE);
    const termios seen = pty.slave_settings();
    EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B921600));
    close_port(handle);
}

TEST(OpenPort, StoresTheHandleInTheSharedEntryOfItsIndex)
{
    pty_pair pty(13); // COM13 folds onto entry 1
    const port_handle handle = open_port(pty.port_name(), line_profile::rom_line);
    ASSERT_NE(handle, NO_PORT_HANDLE);
    // The entry's handle is read with load(), so it is an atomic shared between threads.
    EXPECT_EQ(port_table[1].handle.load(), handle);
    close_port(handle);
    // The entry keeps the number of the closed handle.
    EXPECT_EQ(port_table[1].handle.load(), handle);
}

TEST(OpenPort, ASecondOpenOfAHeldPortFailsAndFreesThePortForTheNext)
{
    pty_pair pty;
    const port_handle first = open_port(pty.port_name(), line_profile::rom_line);
    ASSERT_NE(first, NO_PORT_HANDLE);

    EXPECT_EQ(open_port(pty.port_name(), line_profile::rom_line), NO_PORT_HANDLE);
    // The failed open let go of the handle the entry still held ...
    EXPECT_FALSE(descriptor_open(first));
    // ... so the next attempt gets the port.
    const port_handle again = open_port(pty.port_name(), line_profile::loader_line);
    ASSERT_NE(again, NO_PORT_HANDLE);
    const uint8_t byte = 0x5A;
    // The new handle works: a byte written goes out and is seen at the far end.
    EXPECT_EQ(plain_write(again, &byte, 1).count, 1u);
    EXPECT_EQ(pty.receive(1, 2000), std::vector<uint8_t>{0x5A});
    close_port(again);
}

TEST(OpenPort, APortLockedByAnotherOpenFailsToOpen)
{
    pty_pair pty;
    // An exclusive non-blocking flock taken on a separate descriptor of the slave keeps the port
    // locked, so open_port must fail until close(holder) releases it.
    const int holder = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(open_port(pty.port_name(), line_profile::rom_line), NO_PORT_HANDLE);
    close(holder);
    const port_handle handle = open_port(pty.port_name(), line_profile::rom_line);
    EXPECT_NE(handle, NO_PORT_HANDLE);
    close_port(handle);
}

TEST(OpenPort, AFailedOpenNeverClosesAReusedHandleNumber)
{
    pty_pair pty;
    const port_handle closed = open_port(pty.port_name(), line_profile::rom_line);
    ASSERT_NE(closed, NO_PORT_HANDLE);
    close_port(closed);
    // The system hands the same number to the next file opened.
    const int unrelated = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // This assertion proves the reuse happened, so from here the old handle's number names
    // /dev/null.
    ASSERT_EQ(unrelated, closed);

    const int holder = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    // The open fails on the lock; the check after it shows the failure did not close /dev/null,
    // which now carries the number the port's handle had.
    EXPECT_EQ(open_port(pty.port_name(), line_profile::rom_line), NO_PORT_HANDLE);
    EXPECT_TRUE(descriptor_open(unrelated));
    close(holder);
    close(unrelated);
}

TEST(OpenPort, AFailedOpenNeverClosesAnotherPortThatGotTheNumber)
{
    pty_pair com3(3);
    pty_pair com4(4, &com3);
    const port_handle closed = open_port(com3.port_name(), line_profile::rom_line);
    ASSERT_NE(closed, NO_PORT_HANDLE);
    close_port(closed);
    const port_handle other = open_port(com4.port_name(), line_profile::loader_line);
    ASSERT_EQ(other, closed); // the number of COM3's old handle now names COM4

    const int holder = open(com3.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    // After COM3's failed open, other must still write to COM4, showing the number it shares with
    // COM3's old handle was left open.
    EXPECT_EQ(open_port(com3.port_name(), line_profile::rom_line), NO_PORT_HANDLE);

    const uint8_t byte = 0x42;
    EXPECT_EQ(plain_write(other, &byte, 1).count, 1u);
    EXPECT_EQ(com4.receive(1, 2000), std::vector<uint8_t>{0x42});
    close(holder);
    close_port(other);
}

TEST(OpenPort, ClosingTwiceLeavesAReusedNumberAlone)
{
    pty_pair pty;
    const port_handle handle = open_port(pty.port_name(), line_profile::rom_line);
    ASSERT_NE(handle, NO_PORT_HANDLE);
    close_port(handle);
    const int unrelated = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(unrelated, handle);
    // The second close_port of the same handle must leave /dev/null, now on that number, open.
    close_port(handle);
    EXPECT_TRUE(descriptor_open(unrelated));
    close(unrelated);
}

TEST(OpenPort, PortsOpenAndCloseOnTwoThreadsAtOnce)
{
    pty_pair com3(3);
    pty_pair com4(4, &com3);
    // cycle opens and closes one port 200 times and counts the opens that worked; both counts
    // reaching 200 means no open on one thread was refused or disturbed by the other's.
    auto cycle = [](const char* name, int& opened) {
        for (int round = 0; round < 200; ++round) {
            const port_handle handle = open_port(name, line_profile::loader_line);
            if (handle == NO_PORT_HANDLE)
                continue;
            ++opened;
            close_port(handle);
        }
    };
    int opened3 = 0;
    int opened4 = 0;
    std::thread other([&] { cycle(com4.port_name(), opened4); });
    cycle(com3.port_name(), opened3);
    other.join();
    EXPECT_EQ(opened3, 200);
    EXPECT_EQ(opened4, 200);
}

TEST(OpenPort, NamesThatAreNotAComPortNumberDoNotOpen)
{
    pty_pair pty;
    // Each of these names exists in the directory and leads to a working terminal.
    for (const char* name : {"COM0", "com3", "COM03", "COM3x", "LPT1"})
        ASSERT_EQ(symlink(pty.slave_path().c_str(), name), 0) << name;
    for (const char* name : {"COM0", "com3", "COM03", "COM3x", "LPT1", "COM", ""})
        EXPECT_EQ(open_port(name, line_profile::rom_line), NO_PORT_HANDLE) << '"' << name << '"';
    for (const char* name : {"COM0", "com3", "COM03", "COM3x", "LPT1"})
        unlink(name);
    // The real name still opens.
    const port_handle handle = open_port(pty.port_name(), line_profile::rom_line);
    EXPECT_NE(handle, NO_PORT_HANDLE);
    close_port(handle);
}

TEST(OpenPort, ALocalNameThatLeadsNowhereIsNotReplacedByAStandardPort)
{
    pty_pair pty;
    // COM5 is a link in the current directory that leads nowhere, and open_port must fail rather
    // than open some other device under that name.
    ASSERT_EQ(symlink("/nonexistent/q7n4-device", "COM5"), 0);
    EXPECT_EQ(open_port("COM5", line_profile::rom_line), NO_PORT_HANDLE);
    unlink("COM5");
}

TEST(OpenPort, AFileThatIsNoTerminalDoesNotOpen)
{
    pty_pair pty;
    // COM7 is an empty regular file, which open_port must refuse because it is no terminal.
    const int file = open("COM7", O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    close(file);
    EXPECT_EQ(open_port("COM7", line_profile::rom_line), NO_PORT_HANDLE);
    unlink("COM7");
}

} // namespace
