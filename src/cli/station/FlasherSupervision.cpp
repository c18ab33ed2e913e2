/*
 * Starts a port's flasher with JSON output and drains what it writes: each whole line goes to the
 * phone and to the shown callback, and once the output has ended the process is reaped and the
 * phone gets its exit status, end time and stage. A start failure ends the phone at once with a
 * connect-failed status.
 */
#include "FlasherSupervision.h"

#include <cstdlib>
#include <vector>

#include "ExitStatus.h"

std::string flasherPath(FlasherChoice choice, const char* self)
{
    // Q7N4_FLASH_PROGRAM when set (tests).
    if (const char* chosen = std::getenv("Q7N4_FLASH_PROGRAM"))
        return chosen;
    const std::string own = runningProgramPath(self);
    return choice == FlasherChoice::self ? own : programBeside(own, "q7n4-flash");
}

bool startFlasher(RunningPhone& running, const std::string& flasher, const std::string& dir,
                  bool continuous)
{
    std::vector<std::string> words = {flasher, "--json", "--port", running.phone.port,
                                      "--dir", dir};
    if (continuous)
        words.push_back("--wait"); // the next phone, whenever it comes
    // A fresh ChildProcess, so a restart never reuses the last run's process object.
    running.flasher = ChildProcess();
    if (!running.flasher.start(words, running.phone.lastMessage)) {
        running.phone.ended = true;
        running.phone.exitStatus = EXIT_CONNECT_FAILED;
        return false;
    }
    running.phone.started = StationPhone::clock::now();
    return true;
}

void takeFlasherOutput(RunningPhone& running,
                       const std::function<void(RunningPhone&, const std::string&)>& shown)
{
    StationPhone& phone = running.phone;
    if (running.flasher.readOutput(running.pending) == ChildProcess::Output::ended) {
        phone.exitStatus = running.flasher.reap(phone.cpuSeconds);
        phone.ended = true;
        phone.finished = StationPhone::clock::now();
        if (!running.pending.empty())
            phone.take(running.pending);                // a last line without its line feed
        phone.stage = exitStatusName(phone.exitStatus); // the process's word
        return;
    }
    std::size_t end;
    // Splits at each line feed and keeps the partial rest for the next call: pending "a\nb" gives
    // line "a" and leaves "b".
    while ((end = running.pending.find('\n')) != std::string::npos) {
        const std::string line = running.pending.substr(0, end);
        running.pending.erase(0, end + 1);
        phone.take(line);
        shown(running, line);
    }
}
