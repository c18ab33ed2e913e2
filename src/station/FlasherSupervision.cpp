/*
 * Runs one flasher child process per slot and turns its output into phone state. flasherPath picks
 * the program. startFlasher resets a RunningFlasher and launches the program with JSON output on
 * the phone's port. takeFlasherOutput is then called repeatedly to pass whole lines to the phone
 * until the output ends, when the process is reaped. Output after the last line feed stays in
 * `pending` between calls, so a line split across two reads reaches the phone once, whole.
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
    // With `beside`, programBeside builds the path from the running program's resolved path; with
    // `self`, that resolved path is used as it is.
    return choice == FlasherChoice::self ? own : programBeside(own, "q7n4-flash");
}

bool startFlasher(RunningFlasher& running, const std::string& flasher, const std::string& dir,
                  bool continuous)
{
    std::vector<std::string> words = {flasher, "--json", "--port", running.phone.port,
                                      "--dir", dir};
    if (continuous)
        words.push_back("--wait"); // the next phone, whenever it comes
    // The previous process and any leftover partial line are dropped first. The start time is set
    // before the attempt so that a failed start can reuse it as its finish time, giving a duration
    // of zero.
    running.flasher = ChildProcess();
    running.pending.clear();
    running.phone.started = StationPhone::clock::now();
    if (!running.flasher.start(words, running.phone.lastMessage)) {
        running.phone.ended = true;
        running.phone.exitStatus = EXIT_CONNECT_FAILED;
        running.phone.finished = running.phone.started;
        running.phone.stage = exitStatusName(running.phone.exitStatus);
        return false;
    }
    return true;
}

bool takeFlasherOutput(RunningFlasher& running, const std::function<void(const std::string&)>& shown)
{
    StationPhone& phone = running.phone;
    const ChildProcess::Output got = running.flasher.readOutput(running.pending);
    if (got == ChildProcess::Output::ended) {
        phone.exitStatus = running.flasher.reap(phone.cpuSeconds);
        phone.ended = true;
        phone.finished = StationPhone::clock::now();
        if (!running.pending.empty()) {
            phone.take(running.pending); // a last line without its line feed
            running.pending.clear();
        }
        phone.stage = exitStatusName(phone.exitStatus); // the process's word
        return true;
    }
    std::size_t end;
    while ((end = running.pending.find('\n')) != std::string::npos) {
        // A Windows flasher writes its standard output as text: CR LF.
        const std::size_t length = end > 0 && running.pending[end - 1] == '\r' ? end - 1 : end;
        // Example: for "abc\r\n" end is 4 and the CR at 3 is dropped, so length is 3 and the line
        // is "abc"; the erase then removes everything through index 4, line feed included.
        const std::string line = running.pending.substr(0, length);
        running.pending.erase(0, end + 1);
        phone.take(line);
        shown(line);
    }
    return got == ChildProcess::Output::some;
}
