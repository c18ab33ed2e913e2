#include "Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "stop_signals_posix.h"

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

namespace
{

// The child between fork and exec: only calls that are safe after a fork. Its stop signals
// stay blocked across the exec, so that one in its first moments waits for its watch and
// cancels; it ends (SIGTERM, as a Ctrl-C) when the station does, however the station ends,
// a station gone before this was set included.
[[noreturn]] void becomeFlasher(char* const arguments[], int output, int failure, pid_t station)
{
    setpgid(0, 0); // a process group of its own: see start()
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != station)
        _exit(127);
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    execv(arguments[0], arguments);
    const int error = errno;
    [[maybe_unused]] const ssize_t told = write(failure, &error, sizeof error);
    _exit(127);
}

} // namespace

bool ChildProcess::start(const std::vector<std::string>& words, std::string& error)
{
    const std::string cannotStart = "cannot start " + words.front();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error = cannotStart;
        return false;
    }
    int execFailure[2]; // closed by a successful exec; else the child's errno comes through
    if (pipe2(execFailure, O_CLOEXEC) != 0) {
        close(ends[0]);
        close(ends[1]);
        error = cannotStart;
        return false;
    }
    std::vector<std::string> copies = words;
    std::vector<char*> arguments;
    for (std::string& word : copies)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    // A process group of its own, as on Windows: Ctrl-C at the terminal reaches the station
    // alone, and each child hears of each request once, through cancel(). A flasher whose
    // phone is updated takes a second signal as the order to end without its log line.
    // The death signal is the forking thread's: the station forks from its main thread,
    // which lives as long as it does. The stop signals are blocked over the fork: the
    // station's handler must never run in the child.
    const sigset_t stops = stopSignals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    const pid_t station = getpid();
    const pid_t child = fork();
    if (child == 0)
        becomeFlasher(arguments.data(), ends[1], execFailure[1], station);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(ends[1]);
    close(execFailure[1]);
    int childError = 0;
    ssize_t got;
    while ((got = read(execFailure[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    close(execFailure[0]);
    if (child < 0 || got > 0) {
        if (child > 0)
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        close(ends[0]);
        error = got > 0 ? cannotStart + ": " + std::strerror(childError) : cannotStart;
        return false;
    }
    state_->process = child;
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
