#include "Unit1.h"

#include <windows.h>

#include <commctrl.h>
#include <dbt.h>

#include <cstdlib>

#include "AppMessages.h"
#include "ControlIds.h"
#include "DesignFonts.h"
#include "MainWindowSteps.h"
#include "MemoFont.h"
#include "SessionEndGuard.h"
#include "WideText.h"
#include "WindowDesign.h"
#include "WindowUpdateView.h"

TForm1* Form1 = nullptr;

namespace
{

std::string windowText(HWND window)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return narrow(text);
}

} // namespace

TForm1::~TForm1()
{
    windowGone();
    if (handle != nullptr)
        DestroyWindow(handle);
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(designBold), static_cast<HGDIOBJ>(designRegular),
                           static_cast<HGDIOBJ>(chineseBold), static_cast<HGDIOBJ>(chineseRegular),
                           static_cast<HGDIOBJ>(memoFallback), static_cast<HGDIOBJ>(logo)})
        if (object != nullptr)
            DeleteObject(object);
}

void TForm1::windowGone()
{
    // A worker may still be running: it keeps the bridge, which no longer leads here.
    if (updateBridge)
        windowGoneSteps(*updateBridge);
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::drawStatusText(const std::string& text)
{
    const std::wstring wide = widen(text);
    // Where the old text was: a shorter text must not leave its tail behind.
    RECT oldArea = {};
    GetWindowRect(lblStatus, &oldArea);
    MapWindowPoints(HWND_DESKTOP, handle, reinterpret_cast<POINT*>(&oldArea), 2);
    SetWindowTextW(lblStatus, wide.c_str());
    // The label's width follows its text in the label's own font.
    HDC dc = GetDC(lblStatus);
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(lblStatus, WM_GETFONT, 0, 0)));
    SIZE extent = {};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
    SelectObject(dc, previous);
    ReleaseDC(lblStatus, dc);
    SetWindowPos(lblStatus, nullptr, 0, 0, extent.cx, windowDesign::LBL_STATUS.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(handle, &oldArea, TRUE);
}

void TForm1::drawProgressPosition(int position)
{
    SendMessageW(ProgressBar1, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void TForm1::drawChineseFace()
{
    chineseBold = createDesignFont(windowDesign::CHINESE_FACE, true);
    chineseRegular = createDesignFont(windowDesign::CHINESE_FACE, false);
    // The window's face reaches the port list, which has no font of its own.
    SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(chineseBold), FALSE);
    SendMessageW(cboCOMPort, WM_SETFONT, reinterpret_cast<WPARAM>(chineseBold), TRUE);
    for (HWND control : {cmdStart, cmdExit, lblStatus, Memo1})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(chineseRegular), TRUE);
    memoFallback = fitMemoToFallbackFace(Memo1);
    fitPortListHeight();
}

void TForm1::drawCaptions(const std::string& captionSuffix, const std::string& startCaption,
                          const std::string& exitCaption)
{
    SetWindowTextW(handle, widen(windowText(handle) + captionSuffix).c_str());
    SetWindowTextW(cmdStart, widen(startCaption).c_str());
    SetWindowTextW(cmdExit, widen(exitCaption).c_str());
}

void TForm1::drawStartAndPortListEnabled(bool enabled)
{
    // Start is the last control to become usable and the first to stop being so: a Start
    // pressed the moment it can be finds the whole window as the new attempt leaves it.
    if (enabled) {
        EnableWindow(cboCOMPort, TRUE);
        EnableWindow(cmdStart, TRUE);
    } else {
        EnableWindow(cmdStart, FALSE);
        EnableWindow(cboCOMPort, FALSE);
    }
}

void TForm1::moveFocusToExit()
{
    SetFocus(cmdExit);
}

void TForm1::selectPort(int index)
{
    SendMessageW(cboCOMPort, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::string TForm1::selectedPortName() const
{
    return windowText(cboCOMPort);
}

std::vector<std::string> TForm1::portNames() const
{
    std::vector<std::string> names;
    const LRESULT count = SendMessageW(cboCOMPort, CB_GETCOUNT, 0, 0);
    for (LRESULT index = 0; index < count; ++index) {
        const LRESULT length =
            SendMessageW(cboCOMPort, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
        std::wstring item(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
        SendMessageW(cboCOMPort, CB_GETLBTEXT, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(item.data()));
        item.resize(static_cast<std::size_t>(length > 0 ? length : 0));
        names.push_back(narrow(item));
    }
    return names;
}

void TForm1::appendPort(const std::string& name)
{
    SendMessageW(cboCOMPort, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(name).c_str()));
}

bool TForm1::isPortListEnabled() const
{
    return IsWindowEnabled(cboCOMPort) != FALSE;
}

void TForm1::showMessage(const std::string& text)
{
    ::showMessage(text);
}

void TForm1::endProcess(int status)
{
    std::exit(status);
}

void TForm1::FormCreate()
{
    formCreateSteps(*this, LangText, showEngineMessage);
}

void TForm1::cmdExitClick()
{
    exitClickSteps(*this, *updateBridge);
}

void TForm1::cmdStartClick()
{
    startClickSteps(*this, LangText);
}

LRESULT CALLBACK TForm1::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->handle = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    return form->handleMessage(message, wParam, lParam);
}

LRESULT TForm1::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // Enter and Escape arrive here as the default and cancel buttons' ids too.
        if (LOWORD(wParam) == ID_CMD_START && HIWORD(wParam) == BN_CLICKED) {
            if (IsWindowEnabled(cmdStart))
                cmdStartClick();
            return 0;
        }
        if (LOWORD(wParam) == ID_CMD_EXIT && HIWORD(wParam) == BN_CLICKED)
            cmdExitClick();
        // Only the user's pick sends this; the program's own selection does not.
        if (LOWORD(wParam) == ID_CBO_COM_PORT && HIWORD(wParam) == CBN_SELCHANGE)
            portPreselection.pickedByHand();
        break;
    case WM_DEVICECHANGE:
        // Windows tells every top-level window of a port that came or went, and of any
        // change to the device tree: the list follows the cables while the window is idle.
        if (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE ||
            wParam == DBT_DEVNODES_CHANGED)
            portPreselection.devicesChanged(*this);
        return TRUE;
    case WM_NEXTDLGCTL: {
        // Tab and Shift+Tab, from the dialog manager: the next or previous control in
        // the tab order (or the given one), with a text box's text selected, as in a dialog.
        HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                     : GetNextDlgTabItem(handle, GetFocus(), wParam != 0);
        if (target != nullptr) {
            SetFocus(target);
            if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
                SendMessageW(target, EM_SETSEL, 0, -1);
        }
        return 0;
    }
    case WM_APPLY_QUEUED_CHANGES:
        // Held here: a change may close the window, and the worker may then drop the view.
        if (const std::shared_ptr<WindowUpdateView> bridge = updateBridge)
            bridge->applyQueuedChanges();
        if (handle != nullptr)
            keepShutdownBlockReasonInStep(handle);
        return 0;
    case WM_QUERYENDSESSION:
        return answerSessionEndQuery(handle);
    case WM_DRAWITEM:
        if (wParam == ID_IMAGE1) {
            drawLogo(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        }
        break;
    case WM_CTLCOLORSTATIC:
        // The read-only text box keeps the white of a text box, not the window's grey.
        if (reinterpret_cast<HWND>(lParam) == Memo1) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(memoBackground);
        }
        break;
    case WM_DESTROY:
        windowGone();
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY: {
        HWND window = handle;
        handle = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    default:
        break;
    }
    return DefWindowProcW(handle, message, wParam, lParam);
}
