// The serial lock file that keeps a port this program's for a whole attempt, also while
// no handle holds it (the pause between the boot ROM's line and the boot loader's).

#include <gtest/gtest.h>

#ifndef _WIN32

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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

// COM3 is mapped to a device path ending in ttyTEST0, so its lock file is LCK..ttyTEST0 in the
// scratch lock folder.
class port_lock : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.ready());
        std::filesystem::create_directory(dir.file("lock"));
        // The lock folder is process-wide state; TearDown sets it back to /run/lock so later tests
        // do not use the scratch folder.
        set_port_lock_directory(dir.file("lock"));
        // A device that need not exist: the lock is named after its last part.
        ASSERT_TRUE(serial_set_port_device("COM3", dir.file("ttyTEST0").c_str()));
        // Clears any failure left by an earlier test, so checks of serial_last_failure see only
        // this test's calls.
        serial_forget_failure();
    }
    void TearDown() override
    {
        // Releases before the scratch folder goes away; releasing without a hold leaves the file
        // alone, as a_living_owner_keeps_the_port shows.
        port_lock_release();
        set_port_lock_directory("/run/lock");
    }
    std::string lock_file() const { return dir.file("lock/LCK..ttyTEST0"); }
    std::string text_of_lock() const
    {
        const std::vector<uint8_t> bytes = dir.read("lock/LCK..ttyTEST0");
        return std::string(bytes.begin(), bytes.end());
    }
    // Writes a PID in the lock's own format, right-aligned in ten characters plus a newline: PID 1
    // becomes nine spaces, "1" and "\n".
    void write_lock(long pid)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%10ld\n", pid);
        ASSERT_TRUE(dir.write("lock/LCK..ttyTEST0", std::string(text)));
    }
    scratch_dir dir;
};

// Forks a child that exits at once and reaps it, so the returned PID names no living process
// unless the system reuses it.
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
    // A second take by the process that already holds the lock succeeds.
    EXPECT_TRUE(port_lock_take("COM3")); // this process's own lock is no obstacle
    port_lock_release();
    EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

TEST_F(port_lock, a_living_owner_keeps_the_port)
{
    // The child blocks in pause() until killed, so its PID stays alive for the whole test.
    const pid_t owner = fork();
    if (owner == 0) {
        pause();
        _exit(0);
    }
    write_lock(owner);
    // A living owner makes the take fail; the failure is recorded as call "lock" with EBUSY, and
    // port_lock_holder reports the owner's PID.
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

// A folder that is not there, or that this user may not write in.
TEST_F(port_lock, without_a_writable_lock_folder_the_open_alone_guards)
{
    const std::string read_only = dir.file("read-only");
    std::filesystem::create_directory(read_only);
    chmod(read_only.c_str(), 0555);
    // access() honours root's permission override, so the read-only case cannot be tested as root
    // and is skipped.
    const bool writable_anyway = access(read_only.c_str(), W_OK) == 0; // root writes anywhere
    for (const std::string& folder : {dir.file("absent"), read_only}) {
        if (folder == read_only && writable_anyway) {
            std::printf("skipped the read-only folder: this user writes in any folder\n");
            continue;
        }
        SCOPED_TRACE(folder);
        set_port_lock_directory(folder);
        serial_forget_failure();
        EXPECT_TRUE(port_lock_take("COM3"));
        EXPECT_EQ(serial_last_failure().call, nullptr);
        // Without a usable folder, the take still succeeds with no recorded failure, but the port
        // is held only while a handle is open.
        EXPECT_EQ(port_lock_last_reach(), port_lock_reach::only_while_open);
        port_lock_release();
    }
    // Restores write permission, then shows that a usable folder gives a lock for the whole
    // attempt.
    chmod(read_only.c_str(), 0755);
    set_port_lock_directory(dir.file("lock"));
    ASSERT_TRUE(port_lock_take("COM3"));
    EXPECT_EQ(port_lock_last_reach(), port_lock_reach::whole_attempt);
}

TEST_F(port_lock, a_file_another_program_put_in_place_of_ours_outlives_our_release)
{
    // Release deletes only a file that still holds this process's PID; a file another program
    // wrote in its place stays.
    ASSERT_TRUE(port_lock_take("COM3"));
    // Another program found ours stale (a PID reused, a clock gone wrong) and took over.
    std::filesystem::remove(lock_file());
    write_lock(1);
    port_lock_release();
    ASSERT_TRUE(std::filesystem::exists(lock_file()));
    EXPECT_EQ(text_of_lock(), "         1\n");
}

// Writes and reads one fixed-size record at a time: a pipe keeps each whole.
struct take_record {
    // Eight children write into one pipe; a write of this small a record is atomic on a pipe, so
    // records never interleave.
    pid_t pid;
    int took;
};

// Loops over short reads; false on end of file or error before size bytes have arrived.
bool read_whole(int descriptor, void* data, std::size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = read(descriptor, bytes, size);
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Blocks until every write end of the pipe is closed. The parent uses this as a signal: closing
// its last write end releases every waiting child at once.
void wait_for_end_of(int descriptor)
{
    char ignored;
    while (read(descriptor, &ignored, 1) > 0) {
    }
}

// A taker: waits for the start, tries the port, says how it went, holds what it took
// until told to let go (losers first), and lets go.
[[noreturn]] void run_taker(int start, int results, int losers_go, int winner_goes)
{
    wait_for_end_of(start);
    const take_record record{getpid(), port_lock_take("COM3") ? 1 : 0};
    if (write(results, &record, sizeof record) != static_cast<ssize_t>(sizeof record))
        _exit(2);
    // Winners and losers wait on different pipes, so the parent decides who lets go first.
    wait_for_end_of(record.took ? winner_goes : losers_go);
    port_lock_release();
    _exit(0);
}

struct round_outcome {
    int holders = 0;
    bool winner_file_kept = true; // the winner's PID stayed in the file until it let go
    bool gone_after_release = true;
};

TEST_F(port_lock, of_many_programs_that_find_a_stale_file_exactly_one_holds_it)
{
    // 300 rounds of 8 takers each, every round starting from a stale file.
    constexpr int TAKERS = 8;
    constexpr int ROUNDS = 300;
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::string> faults;
    int faulty_rounds = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        write_lock(dead_pid());
        int start[2], results[2], losers_go[2], winner_goes[2];
        ASSERT_EQ(pipe(start), 0);
        ASSERT_EQ(pipe(results), 0);
        ASSERT_EQ(pipe(losers_go), 0);
        ASSERT_EQ(pipe(winner_goes), 0);
        std::vector<pid_t> takers;
        for (int i = 0; i < TAKERS; ++i) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Each child closes its copies of the write ends it waits on; otherwise its own
                // open copy would keep end of file from ever arriving.
                close(start[1]);
                close(results[0]);
                close(losers_go[1]);
                close(winner_goes[1]);
                run_taker(start[0], results[1], losers_go[0], winner_goes[0]);
            }
            takers.push_back(child);
        }
        // The parent closes the ends it does not use; only start[1], results[0], losers_go[1] and
        // winner_goes[1] stay open.
        for (int end : {start[0], results[1], losers_go[0], winner_goes[0]})
            close(end);
        close(start[1]); // all go at once

        round_outcome outcome;
        pid_t winner = 0;
        std::vector<pid_t> holders;
        // Reads exactly one record per taker. With exactly one holder, winner is that PID; with
        // more, it is the last one read.
        for (int i = 0; i < TAKERS; ++i) {
            take_record record{};
            ASSERT_TRUE(read_whole(results[0], &record, sizeof record));
            if (record.took) {
                ++outcome.holders;
                winner = record.pid;
                holders.push_back(record.pid);
            }
        }
        char winner_text[16];
        std::snprintf(winner_text, sizeof winner_text, "%10ld\n", static_cast<long>(winner));
        // Checked while everyone still holds, and again at 664 after the losers have exited, so a
        // loser's release must not have removed or replaced the winner's file.
        outcome.winner_file_kept = text_of_lock() == winner_text;
        close(losers_go[1]);
        // Waiting for each loser to exit means its release has finished before the file is read
        // again.
        for (pid_t taker : takers)
            if (std::find(holders.begin(), holders.end(), taker) == holders.end())
                waitpid(taker, nullptr, 0);
        outcome.winner_file_kept = outcome.winner_file_kept && text_of_lock() == winner_text;
        close(winner_goes[1]);
        for (pid_t holder : holders)
            waitpid(holder, nullptr, 0);
        // Once the winner has exited after its release, no lock file may remain.
        outcome.gone_after_release = !std::filesystem::exists(lock_file());
        close(results[0]);

        const bool faulty =
            outcome.holders != 1 || !outcome.winner_file_kept || !outcome.gone_after_release;
        faulty_rounds += faulty ? 1 : 0;
        // At most five fault messages are kept; faulty_rounds counts them all.
        if (faulty && faults.size() < 5)
            faults.push_back("round " + std::to_string(round) + ": " +
                             std::to_string(outcome.holders) + " holders, the winner's file " +
                             (outcome.winner_file_kept ? "kept" : "lost") + ", " +
                             (outcome.gone_after_release ? "gone" : "left") + " after release");
        // Clears anything left, so the next round's write_lock starts from a known file.
        std::filesystem::remove(lock_file());
    }
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("%d rounds of %d takers in %.2f s, %d faulty\n", ROUNDS, TAKERS, seconds,
                faulty_rounds);
    EXPECT_EQ(faulty_rounds, 0);
}

} // namespace

#endif
