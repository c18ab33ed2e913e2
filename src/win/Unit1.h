#pragma once

// The main window TForm1 in plain Win32 and its one instance Form1.

#include <windows.h>

#include <memory>
#include <string>

#include "Multilang.h"
#include "PortPreselection.h"
#include "WindowDrawing.h"

class WindowUpdateView;

class TForm1 final : public WindowDrawing
{
  public:
    TForm1() = default;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;
    ~TForm1() override;

    // Builds the designed window, hidden, and leaves every slot of LangText empty;
    // FormCreate runs afterwards, before the window is shown. False when Windows
    // refused a window or control.
    bool create(HINSTANCE instance);

    // The window and its controls, in the designed order. The window owns them.
    HWND handle = nullptr;
    HWND cmdStart = nullptr;
    HWND cmdExit = nullptr;
    HWND Memo1 = nullptr;
    HWND lblStatus = nullptr;
    HWND ProgressBar1 = nullptr;
    HWND cboCOMPort = nullptr;
    HWND Image1 = nullptr;
    std::string LangText[LANG_TEXT_SLOTS];

    void FormCreate();
    void cmdStartClick();
    void cmdExitClick();

    // How the update worker reaches this window (made with the window, registered as
    // the session's view; detached before the window goes).
    const std::shared_ptr<WindowUpdateView>& bridge() const { return updateBridge; }

    // The drawing of the session's steps and of an attempt's changes.
    void drawChineseFace() override;
    void drawCaptions(const std::string& captionSuffix, const std::string& startCaption,
                      const std::string& exitCaption) override;
    void drawStatusText(const std::string& text) override;
    void drawProgressPosition(int position) override;
    void drawStartAndPortListEnabled(bool enabled) override;
    void moveFocusToExit() override;
    void selectPort(int index) override;
    std::string selectedPortName() const override;
    std::vector<std::string> portNames() const override;
    void appendPort(const std::string& name) override;
    bool isPortListEnabled() const override;
    void showMessage(const std::string& text) override;
    [[noreturn]] void endProcess(int status) override;

  private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    bool createControls(HINSTANCE instance);
    void fitPortListHeight();
    void drawLogo(const DRAWITEMSTRUCT& item) const;
    void windowGone();

    // Fonts of the design and of the Chinese face, each bold and regular.
    HFONT designBold = nullptr;
    HFONT designRegular = nullptr;
    HFONT chineseBold = nullptr;
    HFONT chineseRegular = nullptr;
    HFONT memoFallback = nullptr; // the instructions' fallback face at a height that fits
    HBITMAP logo = nullptr;
    HBRUSH memoBackground = nullptr;

    PortPreselection portPreselection;
    std::shared_ptr<WindowUpdateView> updateBridge;
};

extern TForm1* Form1;

// The message that carries the worker's queued changes to the GUI thread.
constexpr UINT WM_APPLY_QUEUED_CHANGES = WM_APP + 1;
