#include "Station.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "JsonLine.h"
#include "Record.h"
#include "StationPhone.h"
#include "Terminal.h"
#include "TextWidth.h"

extern char** environ;

namespace
{

using clock = StationPhone::clock;
constexpr auto REDRAW_PERIOD = std::chrono::milliseconds(250);
// --continuous: a port whose attempt failed waits this long before it waits for the next
// phone, so that a port that fails at once (a cable pulled, a device refused) does not
// start a flasher after flasher.
constexpr auto PAUSE_AFTER_FAILURE = std::chrono::seconds(2);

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
    // --continuous: the phones of this port so far, and when the next wait starts.
    int updated = 0, failed = 0;
    bool restartPending = false;
    clock::time_point restartAt{};
    std::string lastOutcome;
};

// The line of a phone in the terminal's table; with --continuous, the port's counts.
std::string tableLine(const RunningPhone& running, bool continuous)
{
    if (!continuous)
        return running.phone.statusLine();
    char counts[48];
    std::snprintf(counts, sizeof counts, "%3d updated %3d failed  ", running.updated,
                  running.failed);
    return counts + running.phone.statusLine();
}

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

bool startFlasher(RunningPhone& running, const std::string& flasher, const std::string& dir,
                  bool continuous)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    std::vector<std::string> words = {flasher, "--json", "--port", running.phone.port,
                                      "--dir", dir};
    if (continuous)
        words.push_back("--wait"); // the next phone, whenever it comes
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    // Each flasher in a process group of its own: Ctrl-C at the terminal reaches the
    // station alone, and each flasher hears of it once, from the station. A flasher whose
    // phone is updated takes a second signal as the order to end without its log line.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int failed = posix_spawn(&running.process, flasher.c_str(), &actions, &attributes,
                                   arguments.data(), environ);
    posix_spawnattr_destroy(&attributes);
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
    StationDisplay(bool terminal, bool json, bool continuous)
        : terminal_(terminal), json_(json), continuous_(continuous)
    {
    }

    void line(RunningPhone& running, const std::string& raw)
    {
        if (json_) {
            // The flasher's own line, with the port it belongs to in front.
            // A line that is no JSON (the flasher's complaint on standard error) becomes a
            // message, so that every line of the stream stays JSON.
            std::map<std::string, std::string> fields;
            const std::string line =
                parseJsonLine(raw, fields)
                    ? raw
                    : JsonLine().text("event", "message").text("text", raw).str();
            const std::string tagged =
                line == "{}" ? "{\"port\":" + jsonQuoted(running.phone.port) + "}"
                             : "{\"port\":" + jsonQuoted(running.phone.port) + "," + line.substr(1);
            std::printf("%s\n", tagged.c_str());
            std::fflush(stdout);
        } else if (!terminal_ && running.phone.stage != running.shownStage) {
            // Plain lines only when a phone moves on: eight phones' blocks would flood them.
            running.shownStage = running.phone.stage;
            std::printf("%s\n", tableLine(running, continuous_).c_str());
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
        // One row each, whatever the width: a row that wraps would break the redraw.
        const int columns = terminalColumns() - 1;
        for (const RunningPhone& running : phones)
            out += "\r" + fitToWidth(tableLine(running, continuous_), columns) + "\033[K\n";
        std::fputs(out.c_str(), stdout);
        std::fflush(stdout);
        drawn_ = true;
    }

  private:
    bool terminal_, json_, continuous_;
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
        running.phone.cpuSeconds =
            static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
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

// A row of the summary, cut to the terminal's width when it goes to one.
void printRow(const char* text, bool terminal)
{
    std::printf("%s\n", terminal ? fitToWidth(text, terminalColumns() - 1).c_str() : text);
}

void printSummary(const std::vector<RunningPhone>& phones, bool terminal)
{
    char row[1024];
    std::printf("\n");
    std::snprintf(row, sizeof row, "%-20s %-16s %4s %9s %8s %7s  %s", "PORT", "OUTCOME", "EXIT",
                  "BLOCKS", "TIME", "CPU", "FINAL REPLY / MESSAGE");
    printRow(row, terminal);
    for (const RunningPhone& running : phones) {
        const StationPhone& phone = running.phone;
        const double seconds =
            std::chrono::duration<double>(phone.finished - phone.started).count();
        char blocks[32];
        std::snprintf(blocks, sizeof blocks, "%d/%d", phone.block, phone.blocks);
        const std::string detail = !phone.finalReply.empty() ? phone.finalReply : phone.lastMessage;
        std::snprintf(row, sizeof row, "%-20s %-16s %4d %9s %7.1fs %6.2fs  %s", phone.port.c_str(),
                      exitStatusName(phone.exitStatus), phone.exitStatus, blocks, seconds,
                      phone.cpuSeconds, detail.c_str());
        printRow(row, terminal);
    }
}

// --continuous: each port's count of phones, and how its last one ended.
void printCounts(const std::vector<RunningPhone>& phones, bool terminal)
{
    char row[1024];
    std::printf("\n");
    std::snprintf(row, sizeof row, "%-20s %7s %6s  %s", "PORT", "UPDATED", "FAILED",
                  "LAST OUTCOME");
    printRow(row, terminal);
    for (const RunningPhone& running : phones) {
        std::snprintf(row, sizeof row, "%-20s %7d %6d  %s", running.phone.port.c_str(),
                      running.updated, running.failed,
                      running.lastOutcome.empty() ? "-" : running.lastOutcome.c_str());
        printRow(row, terminal);
    }
}

// Takes an attempt that has ended: its line in the record, and with --continuous its count
// and the next wait. An attempt that Ctrl-C ended before any phone answered is no phone.
void attemptEnded(RunningPhone& running, RecordFile* record, bool continuous, bool stopping)
{
    const StationPhone& phone = running.phone;
    // (A flasher stopped that early may not even have written its outcome.)
    const bool aPhone = !continuous || phone.phoneAnswered || !stopping;
    if (aPhone && record != nullptr) {
        std::string problem;
        if (!record->append(phone.record(), problem))
            std::fprintf(stderr, "q7n4-station: %s\n", problem.c_str());
    }
    if (!continuous)
        return;
    if (aPhone) {
        (phone.exitStatus == EXIT_UPDATED ? running.updated : running.failed) += 1;
        running.lastOutcome = exitStatusName(phone.exitStatus);
    }
    // A missing firmware file or a refused command line fails the same way every time.
    const bool hopeless =
        phone.exitStatus == EXIT_FIRMWARE_FILES || phone.exitStatus == EXIT_BAD_COMMAND_LINE;
    if (stopping || hopeless)
        return;
    running.restartPending = true;
    running.restartAt =
        clock::now() + (phone.exitStatus == EXIT_UPDATED
                            ? clock::duration::zero()
                            : std::chrono::duration_cast<clock::duration>(PAUSE_AFTER_FAILURE));
}

void restartDue(std::vector<RunningPhone>& phones, const std::string& flasher,
                const std::string& dir)
{
    const clock::time_point now = clock::now();
    for (RunningPhone& running : phones) {
        if (!running.restartPending || now < running.restartAt)
            continue;
        running.restartPending = false;
        StationPhone next;
        next.port = running.phone.port;
        running.phone = next;
        running.pending.clear();
        running.shownStage.clear();
        if (!startFlasher(running, flasher, dir, true)) {
            running.phone.ended = true;
            running.phone.exitStatus = EXIT_CONNECT_FAILED;
        }
    }
}

} // namespace

int runStation(const FlashOptions& options, FlasherChoice flasher, const char* self)
{
    struct sigaction stop {
    };
    stop.sa_handler = requestStop;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGHUP, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    RecordFile recordFile;
    RecordFile* record = nullptr;
    if (!options.record.empty()) {
        std::string problem;
        if (!recordFile.open(options.record, problem)) {
            std::fprintf(stderr, "q7n4-station: %s\n", problem.c_str());
            return EXIT_BAD_COMMAND_LINE;
        }
        record = &recordFile;
    }

    const bool continuous = options.continuous;
    const bool terminal = standardOutputIsTerminal();
    const std::string flasherProgram = flasherPath(flasher, self);
    StationDisplay display(terminal, options.json, continuous);
    std::vector<RunningPhone> phones(options.ports.size());
    for (std::size_t i = 0; i < phones.size(); ++i) {
        phones[i].phone.port = options.ports[i];
        if (!startFlasher(phones[i], flasherProgram, options.dir, continuous)) {
            phones[i].phone.ended = true;
            phones[i].phone.exitStatus = EXIT_CONNECT_FAILED;
        }
    }

    bool stopSent = false;
    for (;;) {
        if (!stopRequested)
            restartDue(phones, flasherProgram, options.dir);
        std::vector<pollfd> waits;
        std::vector<RunningPhone*> owners;
        bool restartsDue = false;
        for (RunningPhone& running : phones) {
            if (running.output >= 0) {
                waits.push_back({running.output, POLLIN, 0});
                owners.push_back(&running);
            }
            restartsDue = restartsDue || (running.restartPending && !stopRequested);
        }
        if (waits.empty() && !restartsDue)
            break;
        if (stopRequested && !stopSent) {
            // Each flasher cancels as its own Ctrl-C would: port released, no log line.
            for (RunningPhone& running : phones)
                if (!running.phone.ended)
                    kill(running.process, SIGTERM);
            stopSent = true;
        }
        const int ready = poll(waits.data(), waits.size(), static_cast<int>(REDRAW_PERIOD.count()));
        for (std::size_t i = 0; ready > 0 && i < waits.size(); ++i) {
            if (waits[i].revents == 0)
                continue;
            takeOutput(*owners[i], display);
            if (owners[i]->output < 0)
                attemptEnded(*owners[i], record, continuous, stopRequested != 0);
        }
        display.redraw(phones, false);
    }
    display.redraw(phones, true);
    if (continuous) {
        if (!options.json)
            printCounts(phones, terminal);
        for (const RunningPhone& running : phones)
            if (running.failed > 0)
                return EXIT_SOME_PHONE_FAILED;
        return EXIT_UPDATED;
    }
    if (!options.json)
        printSummary(phones, terminal);

    for (const RunningPhone& running : phones)
        if (running.phone.exitStatus != EXIT_UPDATED)
            return EXIT_SOME_PHONE_FAILED;
    return EXIT_UPDATED;
}
