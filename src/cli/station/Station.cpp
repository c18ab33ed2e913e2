#include "Station.h"

#include <chrono>
#include <string>

#include "CancelWatch.h"
#include "CliText.h"
#include "ExitStatus.h"
#include "Multilang.h"
#include "StationCore.h"
#include "StationDisplay.h"
#include "StationSummary.h"
#include "Terminal.h"

namespace
{

// How long a wait for the flashers' output lasts at most: the terminal's table is
// redrawn, and a --continuous restart is seen, this often.
constexpr auto WAIT_PERIOD = std::chrono::milliseconds(250);

int exitStatusOf(const StationSnapshot& view, bool continuous)
{
    for (const SlotSnapshot& slot : view.slots)
        if (continuous ? slot.failed > 0 : slot.lastPhone.exitStatus != EXIT_UPDATED)
            return EXIT_SOME_PHONE_FAILED;
    return EXIT_UPDATED;
}

StationConfig configOf(const FlashOptions& options, FlasherChoice flasher, const char* self,
                       StationDisplay& display)
{
    StationConfig config;
    config.flasherProgram = flasherPath(flasher, self);
    config.dir = options.dir;
    config.ports = options.ports;
    config.continuous = options.continuous;
    config.recordPath = options.record;
    // The labels the bench window gave the sockets, for the rows and the record; the
    // terminal never changes the file.
    config.settingsPath = defaultBenchSettingsPath();
    config.language = languageFromEnvironment();
    // Each flasher says itself what is wrong with the firmware files.
    config.requireFirmwareCheck = false;
    config.onFlasherLine = [&display](const SlotSnapshot& slot, const std::string& line) {
        display.line(slot, line);
    };
    return config;
}

// The ports' first flashers.
void startPorts(StationCore& core)
{
    core.startAll();
}

// Each flasher cancels as its own Ctrl-C would: port released, no log line. Each request
// goes to it once: a second one during its phone's ending means "end now, without the log
// line".
void passStopRequests(StationCore& core, int& requestsPassed)
{
    if (const int requests = stopRequestsToPass(); requests > requestsPassed) {
        core.passStopRequest();
        requestsPassed = requests;
    }
}

// A record line that could not be written is said once when it first waits, and again
// at the end with every line still waiting, so that none is lost.
class RecordNotices
{
  public:
    void during(const RecordFacts& record, StationDisplay& display)
    {
        if (record.linesWaiting > 0 && !said_) {
            display.notice(record.problem +
                           "; its lines are kept and written when it can be opened again");
            said_ = true;
        }
    }

  private:
    bool said_ = false;
};

void sayWaitingRecordLines(const RecordFacts& record)
{
    if (record.linesWaiting == 0)
        return;
    std::fprintf(stderr,
                 "q7n4-station: %s; %d line%s of the record could not be written to %s, here "
                 "they are:\n",
                 record.problem.c_str(), record.linesWaiting,
                 record.linesWaiting == 1 ? "" : "s", record.path.c_str());
    for (const std::string& line : record.waitingLines)
        std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace

int runStation(const FlashOptions& options, FlasherChoice flasher, const char* self)
{
    watchForStop();
    ignoreBrokenPipe();

    const bool continuous = options.continuous;
    const bool terminal = standardOutputIsTerminal();
    StationDisplay display(terminal, options.json, continuous);
    StationCore core(configOf(options, flasher, self, display));
    startPorts(core);

    RecordNotices notices;
    int requestsPassed = 0;
    while (core.running()) {
        passStopRequests(core, requestsPassed);
        core.step(WAIT_PERIOD);
        const StationSnapshot view = core.snapshot();
        notices.during(view.record, display);
        display.redraw(view, false);
    }
    const StationSnapshot view = core.snapshot();
    display.redraw(view, true);
    if (!options.json)
        (continuous ? printCounts : printSummary)(view, terminal);
    sayWaitingRecordLines(view.record);
    return exitStatusOf(view, continuous);
}
