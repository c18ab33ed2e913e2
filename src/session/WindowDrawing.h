#pragma once

// What a main window draws for the steps of MainWindowSteps and for the changes an
// update attempt asks for. Each window (Qt, Win32) implements these hooks and only
// draws; the order of the steps is the session's. Called on the GUI thread only.

#include <string>
#include <vector>

class WindowDrawing
{
  public:
    virtual ~WindowDrawing() = default;

    // The language steps: the Chinese face on the window, Start, Exit, the status line
    // and the instructions; the caption suffix appended to the window's caption, and
    // the captions of Start and Exit.
    virtual void drawChineseFace() = 0;
    virtual void drawCaptions(const std::string& captionSuffix, const std::string& startCaption,
                              const std::string& exitCaption) = 0;

    // The status line (its width follows the text, so a long text is never cut) and the bar.
    virtual void drawStatusText(const std::string& text) = 0;
    virtual void drawProgressPosition(int position) = 0;
    // Start and the port list change together: the window never shows one usable
    // without the other.
    virtual void drawStartAndPortListEnabled(bool enabled) = 0;
    virtual void moveFocusToExit() = 0;

    // The port list: the item to select and the text of the one selected; its items, one
    // more at its end; whether it is enabled (the window is idle).
    virtual void selectPort(int index) = 0;
    virtual std::string selectedPortName() const = 0;
    virtual std::vector<std::string> portNames() const = 0;
    virtual void appendPort(const std::string& name) = 0;
    virtual bool isPortListEnabled() const = 0;

    // The standard message box; returns when the user has closed it.
    virtual void showMessage(const std::string& text) = 0;
    // Ends the process at once with this status (a test's window may return).
    virtual void endProcess(int status) = 0;
};
