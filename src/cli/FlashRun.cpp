#include "FlashRun.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "CancelWatch.h"
#include "CliText.h"
#include "ConsoleView.h"
#include "ExitStatus.h"
#include "FirmwareFileCheck.h"
#include "FirmwareLoad.h"
#include "Multilang.h"
#include "PortChoice.h"
#include "ProgramSettings.h"
#include "Terminal.h"
#include "UpdateWorker.h"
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

void cancelUpdate()
{
    std::lock_guard<std::mutex> hold(endingLock);
    if (runEnded)
        return; // the outcome is out; the process is about to end with its status
    // The phone's final reply is in: the phone is updated, so the outcome stands and the
    // log line is written whole. The worker records the reply before it writes the line.
    if (final_reply_value.load() >= 0)
        return;
    // As the window's Exit: stop the attempt and end the process, which releases the
    // port. A download that is asked to stop writes no log line.
    port_deactivate(PortName);
    close_connection();
    console->reportOutcome(EXIT_CANCELLED, cliText(CliWord::cancelled, Language));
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
    console = view.get();
    setUpdateView(view); // held by the registry until the process ends

    PortChoice port;
    std::string problem;
    switch (choosePort(options.port, port, problem)) {
    case PortChoiceResult::chosen:
        break;
    case PortChoiceResult::malformed:
        std::fprintf(stderr, "q7n4-flash: %s\n%s", problem.c_str(), flashUsage());
        return EXIT_BAD_COMMAND_LINE;
    case PortChoiceResult::noSingleCable:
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
        return endRun(status, problem);

    // Without its device the name would lead to ./COMn or /dev/ttyS(n-1): another port.
    if (!port.device.empty() && !serial_set_port_device(port.portName.c_str(), port.device.c_str()))
        return endRun(EXIT_CONNECT_FAILED, deviceRefusal(port.device));
    std::strncpy(PortName, port.portName.c_str(), PORT_NAME_CAPACITY - 1);
    PortName[PORT_NAME_CAPACITY - 1] = '\0';
    view->reportNote(std::string(cliText(CliWord::port, Language)) + ": " + shownPortName(port));

    watchForCancel(cancelUpdate);
    UpdateWorker(nullptr); // on this thread: the cancel watch is the only other one
    const UpdateOutcome outcome = view->outcome().value_or(UpdateOutcome::connectFailed);
    return endRun(exitStatusFor(outcome), outcomeStatusText(outcome, Language));
}
