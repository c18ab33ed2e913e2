#include "Station.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "StationPhone.h"
#include "Terminal.h"

extern char** environ;

namespace
{

using clock = StationPhone::clock;
constexpr auto REDRAW_PERIOD = std::chrono::milliseconds(250);

volatile sig_atomic_t stopRequested = 0;
void requestStop(int)
{
    stopRequested = 1;
}

struct RunningPhone {
    StationPhone phone;
    pid_t process = -1;
    int output = -1; // the read end of the flasher's standard output and error
    std::string pending;
    std::string shownStage; // what the plain lines last said of it
};

std::string runningProgram(const char* self)
{
    char exe[4096];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return length > 0 ? std::string(exe, static_cast<std::size_t>(length)) : self;
}

// Q7N4_FLASH_PROGRAM when set (tests); else the running program when it is the flasher
// itself (q7n4-flash --ports), or q7n4-flash beside it.
std::string flasherPath(FlasherChoice choice, const char* self)
{
    if (const char* chosen = std::getenv("Q7N4_FLASH_PROGRAM"))
        return chosen;
    const std::string own = runningProgram(self);
    if (choice == FlasherChoice::self)
        return own;
    const std::size_t slash = own.rfind('/');
    return slash == std::string::npos ? "q7n4-flash" : own.substr(0, slash + 1) + "q7n4-flash";
}

bool startFlasher(RunningPhone& running, const std::string& flasher, const std::string& dir)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    std::vector<std::string> words = {flasher, "--json", "--port", running.phone.port, "--dir", dir};
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    const int failed =
        posix_spawn(&running.process, flasher.c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (failed != 0) {
        close(ends[0]);
        running.phone.lastMessage = "cannot start " + flasher;
        return false;
    }
    running.output = ends[0];
    running.phone.started = clock::now();
    return true;
}

class StationDisplay
{
  public:
    StationDisplay(bool terminal, bool json) : terminal_(terminal), json_(json) {}

    void line(RunningPhone& running, const std::string& raw)
    {
        if (json_) {
            // The flasher's own line, with the port it belongs to in front.
            std::string tagged = raw;
            if (!tagged.empty() && tagged[0] == '{')
                tagged = "{\"port\":\"" + running.phone.port + "\"," + tagged.substr(1);
            std::printf("%s\n", tagged.c_str());
            std::fflush(stdout);
        } else if (!terminal_ && running.phone.stage != running.shownStage) {
            // Plain lines only when a phone moves on: eight phones' blocks would flood them.
            running.shownStage = running.phone.stage;
            std::printf("%s\n", running.phone.statusLine().c_str());
            std::fflush(stdout);
        }
    }

    // The terminal's table of phones, redrawn in place.
    void redraw(const std::vector<RunningPhone>& phones, bool force)
    {
        if (!terminal_ || json_)
            return;
        const clock::time_point now = clock::now();
        if (!force && now - lastDraw_ < REDRAW_PERIOD)
            return;
        lastDraw_ = now;
        std::string out;
        if (drawn_)
            out += "\033[" + std::to_string(phones.size()) + "A";
        for (const RunningPhone& running : phones)
            out += "\r" + running.phone.statusLine() + "\033[K\n";
        std::fputs(out.c_str(), stdout);
        std::fflush(stdout);
        drawn_ = true;
    }

  private:
    bool terminal_, json_;
    bool drawn_ = false;
    clock::time_point lastDraw_{};
};

void takeOutput(RunningPhone& running, StationDisplay& display)
{
    char buffer[4096];
    const ssize_t got = read(running.output, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
        return;
    if (got <= 0) {
        close(running.output);
        running.output = -1;
        int status = 0;
        rusage used{};
        while (wait4(running.process, &status, 0, &used) < 0 && errno == EINTR) {
        }
        running.phone.cpuSeconds = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                                   (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
        running.phone.ended = true;
        running.phone.finished = clock::now();
        running.phone.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (!running.pending.empty())
            running.phone.take(running.pending); // a last line without its line feed
        running.phone.stage = exitStatusName(running.phone.exitStatus); // the process's word
        return;
    }
    running.pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t end;
    while ((end = running.pending.find('\n')) != std::string::npos) {
        const std::string line = running.pending.substr(0, end);
        running.pending.erase(0, end + 1);
        running.phone.take(line);
        display.line(running, line);
    }
}

void printSummary(const std::vector<RunningPhone>& phones)
{
    std::printf("\n%-20s %-16s %4s %9s %8s %7s  %s\n", "PORT", "OUTCOME", "EXIT", "BLOCKS", "TIME",
                "CPU", "FINAL REPLY / MESSAGE");
    for (const RunningPhone& running : phones) {
        const StationPhone& phone = running.phone;
        const double seconds = std::chrono::duration<double>(phone.finished - phone.started).count();
        char blocks[32];
        std::snprintf(blocks, sizeof blocks, "%d/%d", phone.block, phone.blocks);
        const std::string detail = !phone.finalReply.empty() ? phone.finalReply : phone.lastMessage;
        std::printf("%-20s %-16s %4d %9s %7.1fs %6.2fs  %s\n", phone.port.c_str(),
                    exitStatusName(phone.exitStatus), phone.exitStatus, blocks, seconds,
                    phone.cpuSeconds, detail.c_str());
    }
}

} // namespace

int runStation(const FlashOptions& options, FlasherChoice flasher, const char* self)
{
    struct sigaction stop {};
    stop.sa_handler = requestStop;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGHUP, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const std::string flasherProgram = flasherPath(flasher, self);
    StationDisplay display(standardOutputIsTerminal(), options.json);
    std::vector<RunningPhone> phones(options.ports.size());
    for (std::size_t i = 0; i < phones.size(); ++i) {
        phones[i].phone.port = options.ports[i];
        if (!startFlasher(phones[i], flasherProgram, options.dir)) {
            phones[i].phone.ended = true;
            phones[i].phone.exitStatus = EXIT_CONNECT_FAILED;
        }
    }

    bool stopSent = false;
    for (;;) {
        std::vector<pollfd> waits;
        std::vector<RunningPhone*> owners;
        for (RunningPhone& running : phones) {
            if (running.output >= 0) {
                waits.push_back({running.output, POLLIN, 0});
                owners.push_back(&running);
            }
        }
        if (waits.empty())
            break;
        if (stopRequested && !stopSent) {
            // Each flasher cancels as its own Ctrl-C would: port released, no log line.
            for (RunningPhone& running : phones)
                if (!running.phone.ended)
                    kill(running.process, SIGTERM);
            stopSent = true;
        }
        const int ready = poll(waits.data(), waits.size(), static_cast<int>(REDRAW_PERIOD.count()));
        for (std::size_t i = 0; ready > 0 && i < waits.size(); ++i)
            if (waits[i].revents != 0)
                takeOutput(*owners[i], display);
        display.redraw(phones, false);
    }
    display.redraw(phones, true);
    if (!options.json)
        printSummary(phones);

    for (const RunningPhone& running : phones)
        if (running.phone.exitStatus != EXIT_UPDATED)
            return EXIT_SOME_PHONE_FAILED;
    return EXIT_UPDATED;
}
