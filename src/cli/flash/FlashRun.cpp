#include "FlashRun.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "CancelWatch.h"
#include "CliText.h"
#include "ConsoleView.h"
#include "ExitStatus.h"
#include "FirmwareFiles.h"
#include "Multilang.h"
#include "PortCheck.h"
#include "PortChoice.h"
#include "PortDevice.h"
#include "PortListing.h"
#include "PortProblemText.h"
#include "PortWait.h"
#include "ProgramSettings.h"
#include "Record.h"
#include "RunEnding.h"
#include "StepResults.h"
#include "Terminal.h"
#include "UpdateWorker.h"
#include "WireTrace.h"
#include "connect.h"
#include "download.h"
#include "download_log.h"
#include "image.h"
#include "input_file.h"
#include "message_sink.h"
#include "port_lock.h"
#include "result_codes.h"
#include "serial_failure.h"
#include "serial_platform.h"
#include "serial_port_name.h"

namespace
{

// The run's ending, set once before the cancel watch starts and kept until the process
// ends: the signal thread and the engine's message sink (plain functions) reach it here.
RunEnding* run = nullptr;

void cancelUpdate()
{
    run->stopRequested();
}

void showEngineMessage(const char* text, const char* caption)
{
    run->console().reportNote(std::string(caption) + ": " + text);
}

int endRun(int status, const std::string& text, const OutcomeFacts& facts = {})
{
    return run->end(status, text, facts);
}

// A port that cannot be used ends the run with its reason, the device and the
// system's words.
int endWithPortProblem(PortProblem problem, const PortChoice& port)
{
    OutcomeFacts facts;
    facts.reason = portProblemName(problem);
    return endRun(EXIT_CONNECT_FAILED, portProblemText(problem, port, Language), facts);
}

// --wait: how long a port that cannot be used rests before it is tried again.
constexpr auto PORT_RETRY_PERIOD = std::chrono::seconds(1);
// The port's state when its cable was taken out before a phone answered.
constexpr const char* LINE_GONE_STATE = "line-gone";

// --wait: the port's state, said when it differs from what was said last; forgotten once
// the port can be used, so that the same problem later is said again. The worker's alone.
class PortStateLine
{
  public:
    explicit PortStateLine(ConsoleView& console) : console_(console) {}
    void show(const char* reason, const std::string& text)
    {
        if (text == shown_)
            return;
        shown_ = text;
        console_.reportPortState(reason, text);
    }
    void forget() { shown_.clear(); }

  private:
    ConsoleView& console_;
    std::string shown_;
};

CliOutcome cliOutcomeOf(UpdateOutcome outcome)
{
    // A pulled cable: the words say so, and during the download that the phone is only
    // partly written.
    if (DownloadResult == RESULT_LINE_GONE)
        return CliOutcome::lineGoneWhileWriting;
    if (ConnectResult == RESULT_LINE_GONE || IdentityResult == RESULT_LINE_GONE)
        return CliOutcome::lineGone;
    switch (outcome) {
    case UpdateOutcome::noAnswer:
        return CliOutcome::noAnswer;
    case UpdateOutcome::connectFailed:
        return CliOutcome::connectFailed;
    case UpdateOutcome::wrongRegion:
        return CliOutcome::wrongRegion;
    case UpdateOutcome::wrongVersion:
        return CliOutcome::wrongVersion;
    case UpdateOutcome::downloadFailed:
        return CliOutcome::downloadFailed;
    case UpdateOutcome::success:
        break;
    }
    return CliOutcome::updated;
}

// The updated phone whose log line is missing: both are said, with a status of its own.
int endUpdatedWithoutLog(int logError)
{
    const std::string systemWords = logError > 0 ? std::strerror(logError) : "";
    OutcomeFacts facts;
    facts.logWritten = false;
    return endRun(EXIT_UPDATED_WITHOUT_LOG, logNotWrittenWords(systemWords, Language), facts);
}

OutputFormKind outputForm(const FlashOptions& options)
{
    if (options.json)
        return OutputFormKind::json;
    return standardOutputIsTerminal() ? OutputFormKind::terminal : OutputFormKind::plainLines;
}

// Why a device path cannot stand for the port; the port choice made it absolute and
// named a valid port, so only its length is left to refuse it.
std::string deviceRefusal(const std::string& device)
{
    return "cannot use the device path " + device + ": " + std::strerror(ENAMETOOLONG) +
           " (at most " + std::to_string(MAX_DEVICE_PATH - 1) + " characters)";
}

} // namespace

int runUpdate(const FlashOptions& options)
{
    Language = languageFromEnvironment();
    const std::shared_ptr<ConsoleView> view =
        std::make_shared<ConsoleView>(outputForm(options), options.quiet, Language, stdout);
    setUpdateView(view); // held by the registry until the process ends
    static RunEnding ending(*view);
    run = &ending;
    // From here on a stop request cancels, whatever the run is doing (a firmware file or a
    // record on a share that hangs included); one that came earlier was held for this.
    watchForCancel(cancelUpdate);

    // The record and the trace are opened where the user named them, before the change
    // into the update folder.
    static RecordFile recordFile;
    std::string problem;
    if (!options.record.empty()) {
        if (!recordFile.open(options.record, problem)) {
            std::fprintf(stderr, "q7n4-flash: %s\n", problem.c_str());
            return EXIT_BAD_COMMAND_LINE;
        }
        ending.recordInto(recordFile);
        ending.setRecordedPort(options.port);
    }
    if (!options.trace.empty()) {
        if (!startWireTrace(options.trace, problem)) {
            std::fprintf(stderr, "q7n4-flash: %s\n", problem.c_str());
            return EXIT_BAD_COMMAND_LINE;
        }
        view->setTraceNotes(traceNote);
    }

    PortChoice port;
    switch (choosePort(options.port, port, problem)) {
    case PortChoiceResult::chosen:
        break;
    case PortChoiceResult::malformed:
        std::fprintf(stderr, "q7n4-flash: %s\n%s", problem.c_str(), flashUsage());
        return EXIT_BAD_COMMAND_LINE;
    case PortChoiceResult::noSingleCable:
        if (options.wait)
            break; // looked for again below, until one is attached
        return endRun(EXIT_CONNECT_FAILED, problem);
    }

    std::error_code failure;
    // The folder's name is UTF-8: on Windows it becomes the wide path the system takes.
    std::filesystem::current_path(std::filesystem::u8path(options.dir), failure);
    if (failure) {
        std::fprintf(stderr, "q7n4-flash: cannot work in %s: %s\n", options.dir.c_str(),
                     failure.message().c_str());
        return EXIT_BAD_COMMAND_LINE;
    }

    set_message_sink(showEngineMessage);
    if (const int status = loadFirmwareFiles(problem); status != 0)
        return endRun(status, lookedInFolderWords(problem,
                                                  std::filesystem::current_path(failure).u8string(),
                                                  Language));

    holdOffSleepFrom(SleepHeldFrom::phoneAnswer);
    if (options.wait)
        set_probe_attempts(PROBE_UNTIL_CANCELLED); // the phone is switched on whenever the
                                                   // user gets to it: no 30 s limit
    PortStateLine portState(*view);
    const auto stateOfPort = [&](const std::string& text) {
        portState.show(portProblemName(PortProblem::noSuchDevice), text);
    };
    bool portReported = false;
    UpdateOutcome outcome = UpdateOutcome::connectFailed;
    // --wait: until a phone answers, a port problem is the port's state and is waited out
    // as the cable is; the run ends with a phone's outcome or a cancel.
    for (;; std::this_thread::sleep_for(PORT_RETRY_PERIOD)) {
        if (options.wait)
            waitForPort(port, Language, stateOfPort);
        // Without its device the name would lead to ./COMn or /dev/ttyS(n-1): another port.
        if (!port.device.empty() &&
            !serial_set_port_device(port.portName.c_str(), port.device.c_str()))
            return endRun(EXIT_CONNECT_FAILED, deviceRefusal(port.device));
        std::strncpy(PortName, port.portName.c_str(), PORT_NAME_CAPACITY - 1);
        PortName[PORT_NAME_CAPACITY - 1] = '\0';
        if (!portReported) {
            view->reportPort(shownPortName(port), deviceOpened(PortName),
                             portLocation(port.device.empty() ? port.portName : port.device));
            ending.setRecordedPort(options.port.empty() ? shownPortName(port) : options.port);
            portReported = true;
        }
        // Why a port cannot be used is said before the user is asked to switch the phone
        // on; its lock stays taken for the attempt.
        if (const PortProblem problem = claimPort(PortName); problem != PortProblem::none) {
            if (!options.wait)
                return endWithPortProblem(problem, port);
            portState.show(portProblemName(problem), portProblemText(problem, port, Language));
            continue;
        }
        portState.forget();

        UpdateWorker(nullptr); // on this thread: the cancel watch is the only other one
        outcome = view->takeOutcome().value_or(UpdateOutcome::connectFailed);
        if (outcome != UpdateOutcome::connectFailed)
            break;
        // A port that went away or was taken between the check and the connect.
        if (ConnectResult.load() == RESULT_PORT_NOT_OPENED)
            if (const PortProblem problem = portProblemOf(serial_last_failure());
                problem != PortProblem::none) {
                if (!options.wait)
                    return endWithPortProblem(problem, port);
                portState.show(portProblemName(problem), portProblemText(problem, port, Language));
                continue;
            }
        // The cable taken out of the computer before a phone answered: no phone was there.
        if (options.wait && ConnectResult.load() == RESULT_LINE_GONE) {
            portState.show(LINE_GONE_STATE, cliText(CliWord::cableTakenOut, Language));
            continue;
        }
        break;
    }
    if (outcome == UpdateOutcome::success)
        if (const int logError = download_log_error(); logError != 0)
            return endUpdatedWithoutLog(logError);
    return endRun(exitStatusFor(outcome), outcomeWords(cliOutcomeOf(outcome), Language));
}
