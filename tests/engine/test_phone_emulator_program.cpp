// The phone_emulator program as the demo and the process-level tests run it.

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "emulator_fixture.h"

namespace
{

using namespace emulator_host;
using std::chrono::milliseconds;

// Runs the built emulator as a child process inside a per-test temporary directory and captures
// its standard output in a file there. pid_ is the child's PID while it may still run and -1 once
// it has been reaped; exit_status_ stays -1 until ended() reaps it.
class phone_emulator_program : public ::testing::Test
{
  protected:
    // Kills and reaps a child that is still running, so a failed assertion leaves no emulator
    // behind. Once ended() has reaped the child, pid_ is -1 and nothing is done.
    ~phone_emulator_program() override
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Paths in the directory passed with --dir, so names such as COM4 or COM7 refer to files the
    // program creates there; the SIGTERM test checks that COM7 exists there.
    std::string file(const std::string& name) const { return directory.path() + "/" + name; }

    // Starts the program with its output in a file; true once its ready file exists.
    bool launch(std::vector<std::string> arguments)
    {
        // The scripted host reopens the port sooner than the real one.
        arguments.insert(arguments.begin(),
                         {PHONE_EMULATOR_PROGRAM, "--dir", directory.path(), "--ready-file",
                          file("ready"), "--min-reopen-pause", "0"});
        // In the child, stdout goes to the output file before execv. If execv fails, _exit(127)
        // makes the parent read exit status 127 through ended().
        pid_ = ::fork();
        if (pid_ == 0) {
            // O_TRUNC empties any output left from an earlier launch in the same directory.
            const int out = ::open(file("output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, STDOUT_FILENO);
            // execv wants a null-terminated array of non-const char*; data() on each non-const
            // string gives one, and the strings outlive the call because the child's copy of
            // arguments stays in scope until execv.
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // Polls up to 1000 times at 10 ms, about 10 s, for the ready file. A child that ends
        // first, such as one refusing its command line, makes this return false at once instead of
        // after the full wait.
        for (int step = 0; step < 1000 && !ended(); ++step) {
            if (::access(file("ready").c_str(), F_OK) == 0)
                return true;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return false;
    }

    // The exit status, or -1 when the program has not ended within the time.
    int wait_for_exit()
    {
        // Waits up to 3000 × 10 ms, about 30 s; if the child is still running, exit_status_ is
        // still -1 and that is what is returned.
        for (int step = 0; step < 3000 && !ended(); ++step)
            std::this_thread::sleep_for(milliseconds(10));
        return exit_status_;
    }

    bool ended()
    {
        int status = 0;
        // WNOHANG makes this a poll; only a return equal to pid_ means the child was reaped. A
        // normal exit keeps its code, while death by a signal maps to 128 plus the signal, e.g.
        // SIGKILL (9) gives 137.
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // Also true when nothing was launched, since pid_ starts at -1.
        return pid_ <= 0;
    }

    std::string output() const
    {
        std::ifstream in(file("output"));
        // If the output file cannot be opened, the stream reads nothing and the result is empty.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    temporary_directory directory;
    pid_t pid_ = -1;
    int exit_status_ = -1;
};

TEST_F(phone_emulator_program, serves_one_update_and_writes_and_compares_the_flash)
{
    // 0x40000 is 262144 bytes; the image is three such blocks, and the middle one is filled with
    // 0xFF.
    constexpr uint32_t block_size = 0x40000;
    std::vector<uint8_t> image = pattern(3 * block_size, 11);
    std::fill(image.begin() + block_size, image.begin() + 2 * block_size, 0xFF);
    {
        std::ofstream out(file("image.bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    ASSERT_TRUE(
        launch({"--reply-value", "4660", "--identity", "Q7N4-KRV-TW-TEST-V9", "--flash-out",
                file("flash.bin"), "--flash-bytes", "1048576", "--compare", file("image.bin")}));

    // Splits the image into one block per 0x40000 bytes at phone_flash_base plus 0, 0x40000 and
    // 0x80000.
    std::vector<block> blocks;
    for (uint32_t offset = 0; offset < image.size(); offset += block_size)
        blocks.push_back(
            {phone_flash_base + offset,
             std::vector<uint8_t>(image.begin() + offset, image.begin() + offset + block_size)});
    line host;
    std::array<uint8_t, 256> identity{};
    ASSERT_TRUE(connect(host, file("COM4"), pattern(8192, 2), identity));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(identity.data())), "Q7N4-KRV-TW-TEST-V9");
    // --reply-value 4660 is 0x1234, and the final reply carries it low byte first after 0x55:
    // 0x55, 0x34, 0x12.
    EXPECT_EQ(download(host, blocks), (std::vector<uint8_t>{0x55, 0x34, 0x12}));
    host.close();

    EXPECT_EQ(wait_for_exit(), 0) << output();
    const std::string text = output();
    EXPECT_NE(text.find("final reply sent"), std::string::npos) << text;
    EXPECT_NE(text.find("summary: "), std::string::npos) << text;
    EXPECT_NE(text.find("checksum ok"), std::string::npos) << text;
    EXPECT_NE(text.find("flash equals image"), std::string::npos) << text;

    std::ifstream flash(file("flash.bin"), std::ios::binary);
    const std::vector<char> written((std::istreambuf_iterator<char>(flash)),
                                    std::istreambuf_iterator<char>());
    // --flash-bytes 1048576 is four blocks. The image fills the first three (0xC0000 bytes), and
    // the last byte lies beyond it, where the flash is expected to still read 0xFF.
    ASSERT_EQ(written.size(), 1048576u);
    EXPECT_EQ(0, std::memcmp(written.data(), image.data(), image.size()));
    EXPECT_EQ(uint8_t(written.back()), 0xFF);
}

TEST_F(phone_emulator_program, a_differing_flash_is_named_by_its_first_offset)
{
    std::vector<uint8_t> image(0x40000, 0x00);
    image[0x2345] = 0x01;
    {
        std::ofstream out(file("image.bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    ASSERT_TRUE(launch({"--compare", file("image.bin")}));
    // The file compared was written with 0x01 at 0x2345, but the host now sends all zeros. The
    // transfer's checksum still holds, and the comparison names 0x2345 as the first differing
    // offset, with exit status 1.
    image[0x2345] = 0x00; // the host sends another image than the one compared
    line host;
    std::array<uint8_t, 256> identity{};
    ASSERT_TRUE(connect(host, file("COM4"), pattern(8192, 2), identity));
    EXPECT_EQ(download(host, {{phone_flash_base, image}}).size(), 3u);
    host.close();

    EXPECT_EQ(wait_for_exit(), 1);
    EXPECT_NE(output().find("checksum ok"), std::string::npos) << output();
    EXPECT_NE(output().find("flash differs from image at offset 0x2345"), std::string::npos)
        << output();
}

TEST_F(phone_emulator_program, ends_on_sigterm_with_its_summary_and_takes_its_link_away)
{
    ASSERT_TRUE(launch({"--loop", "--port", "COM7", "--fault", "silence@sync"}));
    ASSERT_EQ(::access(file("COM7").c_str(), F_OK), 0);
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    EXPECT_EQ(wait_for_exit(), 1);
    EXPECT_NE(output().find("summary: probes 0"), std::string::npos) << output();
    EXPECT_NE(::access(file("COM7").c_str(), F_OK), 0);
}

// The cable profile from the command line: line-rate pacing, 4 ms for every reply, 8 ms
// for the probe answer. The host sees lower bounds; the phone's own account of when each
// probe answer left tells 8 ms from another latency (at the median of a few probes, so
// that one late wake-up of a loaded machine does not decide).
TEST_F(phone_emulator_program, takes_the_cable_profile_from_the_command_line)
{
    ASSERT_TRUE(launch({"--pace-baud", "line", "--reply-latency", "4", "--probe-latency", "8"}));
    line host;
    ASSERT_TRUE(host.open(file("COM4"), B115200));
    constexpr int probes = 5;
    for (int attempt = 1; attempt <= probes; ++attempt) {
        // Drops any answer left from the previous probe, so each timing measures only its own
        // answer.
        host.discard_input();
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(host.send({0x41, 0x54}));
        ASSERT_EQ(host.read_byte(1000), 0xB0) << "probe " << attempt;
        EXPECT_GE(std::chrono::steady_clock::now() - sent, milliseconds(8)) << "probe " << attempt;
    }
    ASSERT_EQ(upload(host, pattern(8192, 2)), 0xB1);
    host.close();
    // A short pause before the 921600 reopen; launch already sets the minimum reopen pause to 0.
    std::this_thread::sleep_for(milliseconds(20));
    ASSERT_TRUE(host.open(file("COM4"), B921600));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(synchronise(host), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, milliseconds(4));
    host.close();
    // No download follows here, and the test expects exit status 1 for an attempt that ends this
    // way.
    EXPECT_EQ(wait_for_exit(), 1) << output();

    // "probe N answered (0xB0) X ms after it": X from the probe's crossing of the wire.
    const std::string text = output();
    std::vector<double> after_ms;
    const std::string answered = " answered (0xB0) ";
    // atof reads the leading number after the marker and stops at the first non-numeric character,
    // e.g. "8.4 ms" gives 8.4.
    for (size_t at = text.find(answered); at != std::string::npos; at = text.find(answered, at + 1))
        after_ms.push_back(std::atof(text.c_str() + at + answered.size()));
    ASSERT_EQ(after_ms.size(), size_t(probes)) << text;
    std::sort(after_ms.begin(), after_ms.end());
    EXPECT_GE(after_ms.front(), 8.0) << text;
    // With five sorted values, index 2 is the median; it must stay under 13 ms, so a single late
    // wake-up does not fail the test.
    EXPECT_LT(after_ms[after_ms.size() / 2], 8.0 + 5.0) << text;
}

TEST_F(phone_emulator_program, refuses_a_bad_command_line)
{
    // The child exits before writing a ready file, so launch returns false and the exit status 2
    // is read afterwards.
    ASSERT_FALSE(launch({"--fault", "silence@nowhere"}));
    EXPECT_EQ(wait_for_exit(), 2);
}

} // namespace
