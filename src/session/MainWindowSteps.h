#pragma once

// The steps of the main window's handlers, in their order, for any window: start-up
// (FormCreate and its language steps), Start (cmdStartClick) and Exit (cmdExitClick).
// The window supplies its drawing and its LangText; everything else is decided here.

#include <string>

#include "Multilang.h"
#include "message_sink.h"

class GuiThreadUpdateView;
class WindowDrawing;

using LangTextTable = std::string[LANG_TEXT_SLOTS];

// Fills LangText for the current Language and draws the window in it.
void languageSteps(WindowDrawing& window, LangTextTable& langText);

// FormCreate: Language 1 and its texts, the port (the one phone cable's, else COM4), the check of
// the firmware file and the loading of the images. A failure shows its message and ends the
// process; `engineMessages` shows the loader's own messages (the HEX bound messages).
void formCreateSteps(WindowDrawing& window, LangTextTable& langText, message_sink engineMessages);

// The check of the firmware file before the window is shown. True: the file passes.
// Otherwise its failure is shown in the language of `langText` and the process ends
// with status 0 (only a test's window returns from that, and then false comes back).
[[nodiscard]] bool CheckFirmwareFile(WindowDrawing& window, const LangTextTable& langText,
                                     const std::string& fileName);

// cmdStartClick: clears the step results, locks the window for the attempt and starts
// the worker, which unlocks the window as its last step.
void startClickSteps(WindowDrawing& window, const LangTextTable& langText);

// cmdExitClick: asks a running download to stop (or releases the port), lets a worker
// that still runs reach the window no more, and ends the process with status 0.
void exitClickSteps(WindowDrawing& window, GuiThreadUpdateView& view);

// The window goes away (Exit, the close box) and the process with it: a worker that
// still runs reaches the window no more, and the port's lock is let go at once.
void windowGoneSteps(GuiThreadUpdateView& view);
