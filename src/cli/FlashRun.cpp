#include "FlashRun.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "CancelWatch.h"
#include "CliText.h"
#include "ConsoleView.h"
#include "ExitStatus.h"
#include "FirmwareFileCheck.h"
#include "FirmwareLoad.h"
#include "Multilang.h"
#include "PortChoice.h"
#include "PortWait.h"
#include "ProgramSettings.h"
#include "Record.h"
#include "Terminal.h"
#include "UpdateWorker.h"
#include "WireTrace.h"
#include "connect.h"
#include "download.h"
#include "image.h"
#include "message_sink.h"
#include "result_codes.h"
#include "serial_port_name.h"

namespace
{

// Set once before the worker starts and kept until the process ends: the cancel
// thread and the engine's message sink reach the terminal through it.
ConsoleView* console = nullptr;

// Whoever ends the run first (the attempt's outcome or a cancel) writes the last line.
std::mutex endingLock;
bool runEnded = false;

// --record: the file, set before the cancel watch starts, and the port as the user
// knows it, written and read under endingLock.
RecordFile* record = nullptr;
std::string recordedPort;

// The attempt's line in the record, once its outcome is out (endingLock held); a record
// that cannot be written is said on standard error and leaves the exit status as it is.
void writeRecord()
{
    if (record == nullptr)
        return;
    std::string problem;
    if (!record->append(console->record(recordedPort), problem))
        std::fprintf(stderr, "q7n4-flash: %s\n", problem.c_str());
}

void cancelUpdate()
{
    std::lock_guard<std::mutex> hold(endingLock);
    if (runEnded)
        return; // the outcome is out; the process is about to end with its status
    // As the window's Exit: stop the attempt and end the process, which releases the
    // port. A download that is asked to stop writes no log line.
    port_deactivate(PortName);
    close_connection();
    console->reportOutcome(EXIT_CANCELLED, cliText(CliWord::cancelled, Language));
    writeRecord();
    flushWireTrace();
    std::_Exit(EXIT_CANCELLED);
}

void showEngineMessage(const char* text, const char* caption)
{
    console->reportNote(std::string(caption) + ": " + text);
}

int endRun(int status, const std::string& text)
{
    std::lock_guard<std::mutex> hold(endingLock);
    runEnded = true;
    console->reportOutcome(status, text);
    writeRecord();
    flushWireTrace();
    return status;
}

OutputForm outputForm(const FlashOptions& options)
{
    if (options.json)
        return OutputForm::json;
    return standardOutputIsTerminal() ? OutputForm::terminal : OutputForm::plainLines;
}

// The pre-check and the images, as the window loads them before it opens; 0 or the
// exit status, with `problem` the text that says why.
int loadFirmwareFiles(std::string& problem)
{
    std::string langText[LANG_TEXT_SLOTS];
    LoadLangText(langText, Language);
    if (!firmwareFilePasses(FirmwareFile, langText, problem))
        return EXIT_FIRMWARE_FILES;
    const int32_t loaded = loadUpdateImages();
    if (loaded == RESULT_OK)
        return 0;
    // The window would open and fail at the phone; here the user learns it first.
    problem = loaded == RESULT_FIRMWARE_NOT_OPENED ? langText[FIRMWARE_NOT_FOUND]
                                                   : cliText(CliWord::bootLoaderMissing, Language);
    return EXIT_FIRMWARE_FILES;
}

// The device the port name leads to, as a path that holds wherever it is read.
std::string deviceOpened(const char* portName)
{
    const std::string device = serial_device_path(portName);
#ifdef _WIN32
    return device; // \\.\COM4
#else
    std::error_code failure;
    return std::filesystem::absolute(device, failure).lexically_normal().string();
#endif
}

} // namespace

int runUpdate(const FlashOptions& options)
{
    Language = languageFromEnvironment();
    const std::shared_ptr<ConsoleView> view =
        std::make_shared<ConsoleView>(outputForm(options), options.quiet, Language, stdout);
    console = view.get();
    setUpdateView(view); // held by the registry until the process ends

    // The record and the trace are opened where the user named them, before the change
    // into the update folder.
    static RecordFile recordFile;
    std::string problem;
    if (!options.record.empty()) {
        if (!recordFile.open(options.record, problem)) {
            std::fprintf(stderr, "q7n4-flash: %s\n", problem.c_str());
            return EXIT_BAD_COMMAND_LINE;
        }
        record = &recordFile;
        recordedPort = options.port;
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
    std::filesystem::current_path(options.dir, failure);
    if (failure) {
        std::fprintf(stderr, "q7n4-flash: cannot work in %s: %s\n", options.dir.c_str(),
                     failure.message().c_str());
        return EXIT_BAD_COMMAND_LINE;
    }

    set_message_sink(showEngineMessage);
    if (const int status = loadFirmwareFiles(problem); status != 0)
        return endRun(status, problem);

    watchForCancel(cancelUpdate);
    if (options.wait) {
        waitForPort(port, Language, [&](const std::string& text) { view->reportNote(text); });
        // The phone is switched on whenever the user gets to it: no 30 s limit.
        set_probe_attempts(PROBE_UNTIL_CANCELLED);
    }

    if (!port.device.empty())
        serial_set_port_device(port.portName.c_str(), port.device.c_str());
    std::strncpy(PortName, port.portName.c_str(), PORT_NAME_CAPACITY - 1);
    PortName[PORT_NAME_CAPACITY - 1] = '\0';
    view->reportPort(shownPortName(port), deviceOpened(PortName));
    {
        std::lock_guard<std::mutex> hold(endingLock);
        recordedPort = options.port.empty() ? shownPortName(port) : options.port;
    }

    UpdateWorker(nullptr); // on this thread: the cancel watch is the only other one
    const UpdateOutcome outcome = view->outcome().value_or(UpdateOutcome::connectFailed);
    return endRun(exitStatusFor(outcome), outcomeStatusText(outcome, Language));
}
