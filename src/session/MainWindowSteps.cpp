#include "MainWindowSteps.h"

#include <cstring>
#include <system_error>
#include <thread>

#include "FirmwareFileCheck.h"
#include "FirmwareLoad.h"
#include "GuiThreadUpdateView.h"
#include "PortPreselection.h"
#include "ProgramSettings.h"
#include "StepResults.h"
#include "UpdateWorker.h"
#include "WindowDrawing.h"
#include "download.h"
#include "port_lock.h"
#include "result_codes.h"

namespace
{

// Shows why start-up cannot go on and ends the process before the window is shown.
void endStartUp(WindowDrawing& window, const std::string& message)
{
    window.showMessage(message);
    window.endProcess(0);
}

} // namespace

void languageSteps(WindowDrawing& window, LangTextTable& langText)
{
    LoadLangText(langText, Language);
    if (Language == 1)
        window.drawChineseFace();
    window.drawCaptions(langText[CAPTION_SUFFIX], langText[START_CAPTION], langText[EXIT_CAPTION]);
    window.drawStatusText(langText[STATUS_CAPTION]);
}

void formCreateSteps(WindowDrawing& window, LangTextTable& langText, message_sink engineMessages)
{
    Language = 1;
    languageSteps(window, langText);
    PortPreselection::selectAtStart(window);

    if (!CheckFirmwareFile(window, langText, FirmwareFile))
        return; // the failure is shown and the process is ending

    // The HEX loader reports a record beyond its image through this sink.
    set_message_sink(engineMessages);
    IdentityResult = loadUpdateImages();
    if (IdentityResult == RESULT_FIRMWARE_NOT_OPENED) {
        endStartUp(window, langText[FIRMWARE_NOT_FOUND]);
        return;
    }
    // Any other result (no boot loader, say) lets the window open: an update attempt
    // then fails at the phone, not here.
}

bool CheckFirmwareFile(WindowDrawing& window, const LangTextTable& langText,
                       const std::string& fileName)
{
    std::string problem;
    if (firmwareFilePasses(fileName, langText, problem))
        return true;
    endStartUp(window, problem);
    return false;
}

void startClickSteps(WindowDrawing& window, const LangTextTable& langText)
{
    ConnectResult = 0;
    IdentityResult = 0;
    DownloadResult = 0;
    ReleaseResult = 0;
    window.drawProgressPosition(0);
    const std::string port = window.selectedPortName();
    std::strncpy(PortName, port.c_str(), PORT_NAME_CAPACITY - 1);
    PortName[PORT_NAME_CAPACITY - 1] = '\0';

    // The window stays locked until the worker's last step unlocks it.
    window.drawStartAndPortListEnabled(false);
    window.drawStatusText(langText[TURN_ON_PHONE]);
    window.moveFocusToExit();

    // The worker ends on its own; nobody waits for it. A thread that cannot be started
    // leaves the window locked until Exit.
    try {
        std::thread(UpdateWorker, nullptr).detach();
    } catch (const std::system_error&) {
    }
}

void exitClickSteps(WindowDrawing& window, GuiThreadUpdateView& view)
{
    // During a download this only asks it to stop; the process ends right after, and
    // the worker, still running, no longer reaches the window.
    ReleaseResult = close_connection();
    windowGoneSteps(view);
    window.endProcess(0);
}

void windowGoneSteps(GuiThreadUpdateView& view)
{
    view.detach();
    // A download still running keeps its open handle until the process ends, right after
    // this; the lock file would outlive the process.
    port_lock_release();
}
