#include "Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

struct ChildProcess::State {
    pid_t process = -1;
    int output = -1; // the read end of the child's standard output and error
};

ChildProcess::ChildProcess() : state_(std::make_unique<State>()) {}
ChildProcess::~ChildProcess()
{
    if (state_ && state_->output >= 0)
        close(state_->output);
}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

bool ChildProcess::start(const std::vector<std::string>& words, std::string& error)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error = "cannot start " + words.front();
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    std::vector<std::string> copies = words;
    std::vector<char*> arguments;
    for (std::string& word : copies)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    // A process group of its own, as on Windows: Ctrl-C at the terminal reaches the station
    // alone, and each child hears of it once, through cancel(). A flasher whose phone is
    // updated takes a second signal as the order to end without its log line.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int failed = posix_spawn(&state_->process, words.front().c_str(), &actions, &attributes,
                                   arguments.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (failed != 0) {
        close(ends[0]);
        error = "cannot start " + words.front();
        return false;
    }
    // Read only what is there: one quiet child must not hold up the others.
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    state_->output = ends[0];
    return true;
}

bool ChildProcess::outputOpen() const
{
    return state_->output >= 0;
}

ChildProcess::Output ChildProcess::readOutput(std::string& into)
{
    if (state_->output < 0)
        return Output::ended;
    char buffer[4096];
    const ssize_t got = read(state_->output, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return Output::none;
    if (got <= 0) {
        close(state_->output);
        state_->output = -1;
        return Output::ended;
    }
    into.append(buffer, static_cast<std::size_t>(got));
    return Output::some;
}

void ChildProcess::cancel()
{
    if (state_->process > 0)
        ::kill(state_->process, SIGTERM);
}

void ChildProcess::kill()
{
    if (state_->process > 0)
        ::kill(state_->process, SIGKILL);
}

int ChildProcess::reap(double& cpuSeconds)
{
    int status = 0;
    rusage used{};
    while (wait4(state_->process, &status, 0, &used) < 0 && errno == EINTR) {
    }
    state_->process = -1;
    cpuSeconds = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                 (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void waitForOutput(const std::vector<ChildProcess*>& children, std::chrono::milliseconds timeout)
{
    std::vector<pollfd> waits;
    for (const ChildProcess* child : children)
        if (child->outputOpen())
            waits.push_back({child->state_->output, POLLIN, 0});
    // A stop signal interrupts the poll (EINTR): the caller looks at its flag at once.
    poll(waits.data(), waits.size(), static_cast<int>(timeout.count()));
}

std::string runningProgramPath(const char* argv0)
{
    char exe[4096];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return length > 0 ? std::string(exe, static_cast<std::size_t>(length)) : argv0;
}

std::string programBeside(const std::string& program, const std::string& name)
{
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? name : program.substr(0, slash + 1) + name;
}
