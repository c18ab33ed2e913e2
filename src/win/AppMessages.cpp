#include "AppMessages.h"

#include <windows.h>

#include "WideText.h"

namespace
{

// The caption of a plain message box, as the application's title.
const char* const APPLICATION_TITLE = "q7n4-update";

void showModalBox(const std::string& text, const std::string& caption)
{
    MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), MB_OK | MB_TASKMODAL);
}

} // namespace

void showMessage(const std::string& text)
{
    showModalBox(text, APPLICATION_TITLE);
}

void showEngineMessage(const char* text, const char* caption)
{
    showModalBox(text, caption);
}
