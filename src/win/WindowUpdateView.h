#pragma once

// How the update worker reaches the Win32 window: the session's GUI-thread view, woken
// by WM_APPLY_QUEUED_CHANGES posted to the window. The message carries no data; a
// window destroyed first never receives it. The window draws.

#include <windows.h>

#include "GuiThreadUpdateView.h"

class TForm1;

class WindowUpdateView final : public GuiThreadUpdateView
{
  public:
    // Built on the GUI thread, which alone may touch the window.
    explicit WindowUpdateView(TForm1& form);

  private:
    bool onGuiThread() const override;
    void wakeGuiThread() override;

    const DWORD guiThread;
    TForm1& form;
};
