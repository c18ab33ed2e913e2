#include "Station.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "CancelWatch.h"
#include "ExitStatus.h"
#include "FirmwareFiles.h"
#include "Record.h"
#include "StationDisplay.h"
#include "StationSchedule.h"
#include "StationSummary.h"
#include "Terminal.h"

namespace
{

// How long a wait for the flashers' output lasts at most: the terminal's table is
// redrawn, and a --continuous restart is seen, this often.
constexpr auto WAIT_PERIOD = std::chrono::milliseconds(250);

int exitStatusOf(const std::vector<RunningPhone>& phones, bool continuous)
{
    for (const RunningPhone& running : phones)
        if (continuous ? running.failed > 0 : running.phone.exitStatus != EXIT_UPDATED)
            return EXIT_SOME_PHONE_FAILED;
    return EXIT_UPDATED;
}

} // namespace

int runStation(const FlashOptions& options, FlasherChoice flasher, const char* self)
{
    watchForStop();
    ignoreBrokenPipe();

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

    // Missing or refused files would fail every port alike, phone after phone: said once,
    // before any port starts, and nothing is counted or recorded.
    if (std::string problem; const int status = checkFirmwareFolder(options.dir, problem)) {
        std::fprintf(stderr, "q7n4-station: %s\n", problem.c_str());
        return status;
    }

    const bool continuous = options.continuous;
    const bool terminal = standardOutputIsTerminal();
    const std::string flasherProgram = flasherPath(flasher, self);
    StationDisplay display(terminal, options.json, continuous);
    const auto shown = [&display](RunningPhone& running, const std::string& line) {
        display.line(running, line);
    };
    std::vector<RunningPhone> phones(options.ports.size());
    for (std::size_t i = 0; i < phones.size(); ++i) {
        phones[i].phone.port = options.ports[i];
        startFlasher(phones[i], flasherProgram, options.dir, continuous);
    }

    int requestsPassed = 0;
    for (;;) {
        if (!stopRequested())
            restartDue(phones, flasherProgram, options.dir);
        std::vector<ChildProcess*> flashers;
        std::vector<RunningPhone*> owners;
        bool restartsDue = false;
        for (RunningPhone& running : phones) {
            if (running.flasher.outputOpen()) {
                flashers.push_back(&running.flasher);
                owners.push_back(&running);
            }
            restartsDue = restartsDue || (running.restartPending && !stopRequested());
        }
        if (flashers.empty() && !restartsDue)
            break;
        // Each flasher cancels as its own Ctrl-C would: port released, no log line. Every
        // request goes to each flasher still running, once: a second one during its
        // phone's ending means "end now, without the log line".
        for (const int requests = stopRequestsToPass(); requestsPassed < requests;
             ++requestsPassed)
            for (RunningPhone& running : phones)
                if (!running.phone.ended)
                    running.flasher.cancel();
        waitForOutput(flashers, WAIT_PERIOD);
        for (RunningPhone* running : owners) {
            takeFlasherOutput(*running, shown);
            if (!running->flasher.outputOpen())
                attemptEnded(*running, record, continuous, stopRequested());
        }
        display.redraw(phones, false);
    }
    display.redraw(phones, true);
    if (!options.json)
        (continuous ? printCounts : printSummary)(phones, terminal);
    return exitStatusOf(phones, continuous);
}
