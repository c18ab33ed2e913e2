/*
 * Shows modal message boxes with one OK button and no owner window, under the application's
 * caption or the engine's own, widening the UTF-8 text first.
 */
#include "AppMessages.h"

#include <windows.h>

#include "WideText.h"
#include "WindowDesign.h"

namespace
{

void showModalBox(const std::string& text, const std::string& caption)
{
    MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), MB_OK | MB_TASKMODAL);
}

} // namespace

void showMessage(const std::string& text)
{
    showModalBox(text, windowDesign::MESSAGE_BOX_CAPTION);
}

void showEngineMessage(const char* text, const char* caption)
{
    showModalBox(text, caption);
}
