/*
 * Runs flasher programs as child processes on POSIX, each keyed by a caller-chosen slot number,
 * with its standard output and error merged into one pipe. start() spawns the program and records
 * its pid and the pipe's read end under the slot. wait() polls the recorded pipes for up to the
 * given period and returns what it read. When a pipe reports end of file or an error, wait() reaps
 * that child, reports its exit status and CPU time, and drops the slot. cancelAll() sends SIGTERM
 * to each recorded child, and flasherProgramPath() picks which executable to run.
 */
#include "FlasherProcesses.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

// Passed to posix_spawn so that each child inherits the station's environment.
extern char** environ;

struct FlasherProcesses::Platform {
    struct Running {
        pid_t process = -1;
        int output = -1; // the read end of the flasher's standard output and error
    };
    // Holds only children not yet reaped; wait() erases an entry once its child is collected, and
    // starting on a busy slot replaces the entry.
    std::map<std::size_t, Running> running;
};

FlasherProcesses::FlasherProcesses() : platform_(std::make_unique<Platform>()) {}

FlasherProcesses::~FlasherProcesses()
{
    // Closes the read ends of children not yet reaped; it neither signals nor waits for them.
    for (auto& [slot, running] : platform_->running) {
        (void)slot;
        close(running.output);
    }
}

bool FlasherProcesses::start(std::size_t slot, const std::string& program,
                             const std::vector<std::string>& arguments, std::string& problem)
{
    int ends[2];
    // O_CLOEXEC keeps both ends out of the child's exec; the dup2 copies on standard output and
    // error carry no such flag, so the child keeps only those.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        problem = "cannot make a pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t process = -1;
    const int failed =
        posix_spawn(&process, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must close here, or the read end would never reach end of file after
    // the child exits.
    close(ends[1]);
    if (failed != 0) {
        close(ends[0]);
        problem = "cannot start " + program;
        return false;
    }
    platform_->running[slot] = {process, ends[0]};
    return true;
}

std::vector<FlasherProcesses::Heard> FlasherProcesses::wait(std::chrono::milliseconds period)
{
    std::vector<pollfd> waits;
    std::vector<std::size_t> slots;
    for (const auto& [slot, running] : platform_->running) {
        waits.push_back({running.output, POLLIN, 0});
        slots.push_back(slot);
    }
    std::vector<Heard> heard;
    // On a timeout or a poll error nothing is returned; ready pipes are taken on a later call.
    if (poll(waits.data(), waits.size(), static_cast<int>(period.count())) <= 0)
        return heard;
    for (std::size_t i = 0; i < waits.size(); ++i) {
        if (waits[i].revents == 0)
            continue;
        Platform::Running& running = platform_->running[slots[i]];
        char buffer[4096];
        const ssize_t got = read(running.output, buffer, sizeof buffer);
        // An interrupted read is left for the next wait(), where poll reports the pipe ready
        // again.
        if (got < 0 && errno == EINTR)
            continue;
        Heard item;
        item.slot = slots[i];
        if (got > 0) {
            item.bytes.assign(buffer, static_cast<std::size_t>(got));
            heard.push_back(std::move(item));
            continue;
        }
        // Zero bytes (every writer gone) or a read error both end the child's entry.
        close(running.output);
        int status = 0;
        rusage used{};
        while (wait4(running.process, &status, 0, &used) < 0 && errno == EINTR) {
        }
        item.ended = true;
        // For example, user time 1 s 500000 µs and system time 0 s 250000 µs give 1 + 750000 / 1e6
        // = 1.75 seconds.
        item.cpuSeconds = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                          (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
        // A child ended by a signal reports 128 plus the signal number, so SIGTERM (15) gives 143.
        item.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        platform_->running.erase(slots[i]);
        heard.push_back(std::move(item));
    }
    return heard;
}

void FlasherProcesses::cancelAll()
{
    // Each flasher cancels as its own Ctrl-C would: port released, no log line.
    for (const auto& [slot, running] : platform_->running) {
        (void)slot;
        kill(running.process, SIGTERM);
    }
}

std::string flasherProgramPath(bool self, const char* argv0)
{
    // An explicit program in Q7N4_FLASH_PROGRAM wins over the executable's own location.
    if (const char* chosen = std::getenv("Q7N4_FLASH_PROGRAM"))
        return chosen;
    char exe[4096];
    // readlink writes no terminator, so the length builds the string; if /proc cannot be read,
    // argv0 stands in.
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string own = length > 0 ? std::string(exe, static_cast<std::size_t>(length)) : argv0;
    if (self)
        return own;
    const std::size_t slash = own.rfind('/');
    // For /opt/x/q7n4-station this gives /opt/x/q7n4-flash; with no slash, the bare name is
    // returned.
    return slash == std::string::npos ? "q7n4-flash" : own.substr(0, slash + 1) + "q7n4-flash";
}
