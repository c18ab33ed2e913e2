#pragma once

// The one way the application tells the user something at start-up and ends the
// process. The real shell shows modal message boxes and calls std::exit; a test
// installs its own shell that records the texts and the exit instead.

#include <QString>

class AppShell
{
  public:
    virtual ~AppShell() = default;
    // A modal box with the text and one OK button, owned by the application.
    virtual void showMessage(const QString& text) = 0;
    // The same with a caption of its own (the HEX bound messages).
    virtual void showError(const QString& text, const QString& caption) = 0;
    // Ends the process with the status. The real shell never returns; a test shell
    // returns, so callers return at once after asking for the end.
    virtual void exitProcess(int status) = 0;
};

AppShell& appShell();
// Installs a shell in place of the real one; nullptr puts the real one back.
void setAppShell(AppShell* shell);

// The engine's message sink: shows the engine's message under its caption.
void showEngineMessage(const char* text, const char* caption);
