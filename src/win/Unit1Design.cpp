// The designed window: size, position, fonts, the seven controls, tab order, logo and icon.

#include <windows.h>

#include <commctrl.h>

#include "ControlIds.h"
#include "DesignFonts.h"
#include "LogoPicture.h"
#include "MemoLines.h"
#include "PortNames.h"
#include "ResourceIds.h"
#include "Unit1.h"
#include "WideText.h"
#include "WindowDesign.h"
#include "WindowPlacement.h"
#include "WindowUpdateView.h"

namespace
{

using windowDesign::ControlRect;

// Fixed single border, system menu and close box only: no resizing, no minimise or
// maximise button.
constexpr DWORD FORM_STYLE = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD FORM_EX_STYLE = WS_EX_CONTROLPARENT;

HWND createControl(HWND parent, HINSTANCE instance, const wchar_t* windowClass, const wchar_t* text,
                   DWORD style, DWORD exStyle, int id, const ControlRect& rect)
{
    return CreateWindowExW(exStyle, windowClass, text, WS_CHILD | WS_VISIBLE | style, rect.left,
                           rect.top, rect.width, rect.height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

// The designed place of a window of SIZE (its frame), moved inside the work area of the
// screen it is designed on where it would stick out of it (a small or scaled screen).
POINT placeOnScreen(SIZE size)
{
    const windowDesign::ScreenRect designed{windowDesign::WINDOW_LEFT, windowDesign::WINDOW_TOP,
                                            size.cx, size.cy};
    const RECT designedRect = {designed.left, designed.top, designed.left + size.cx,
                               designed.top + size.cy};
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromRect(&designedRect, MONITOR_DEFAULTTONEAREST), &monitor))
        return {designed.left, designed.top};
    const RECT& work = monitor.rcWork;
    const windowDesign::ScreenRect placed = windowDesign::placeInWorkArea(
        designed, {work.left, work.top, work.right - work.left, work.bottom - work.top});
    return {placed.left, placed.top};
}

std::wstring memoText()
{
    std::wstring text;
    for (int line = 0; line < MEMO1_LINE_COUNT; ++line) {
        if (line > 0)
            text += L"\r\n";
        text += widen(MEMO1_LINES[line]);
    }
    return text;
}

} // namespace

bool TForm1::create(HINSTANCE instance)
{
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_PROGRAM));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = FORM_CLASS_NAME;
    // One class for the process: a window made again (a test's) finds it registered.
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;

    // The design gives the client area; the frame around it is the system's.
    RECT frame = {0, 0, windowDesign::CLIENT_WIDTH, windowDesign::CLIENT_HEIGHT};
    AdjustWindowRectEx(&frame, FORM_STYLE, FALSE, FORM_EX_STYLE);
    const SIZE size = {frame.right - frame.left, frame.bottom - frame.top};
    const POINT place = placeOnScreen(size);
    handle = CreateWindowExW(FORM_EX_STYLE, FORM_CLASS_NAME, widen(windowDesign::CAPTION).c_str(),
                             FORM_STYLE, place.x, place.y, size.cx, size.cy, nullptr, nullptr,
                             instance, this);
    if (handle == nullptr || !createControls(instance))
        return false;
    Form1 = this;
    updateBridge = std::make_shared<WindowUpdateView>(*this);
    setUpdateView(updateBridge);
    return true;
}

bool TForm1::createControls(HINSTANCE instance)
{
    designBold = createDesignFont(windowDesign::FACE, true);
    designRegular = createDesignFont(windowDesign::FACE, false);
    memoBackground = GetSysColorBrush(COLOR_WINDOW);
    logo = loadLogo(); // no logo rather than no window when the system cannot decode it
    SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(designBold), FALSE);

    // Created in the designed order, which is also the tab order of the focusable ones
    // (the label and the picture take no focus). Each control but the port list has its
    // own regular font; the port list uses the window's bold one.
    lblStatus = createControl(handle, instance, L"STATIC", L"lblStatus", SS_LEFT | SS_NOPREFIX, 0,
                              ID_LBL_STATUS, windowDesign::LBL_STATUS);
    Image1 = createControl(handle, instance, L"STATIC", nullptr, SS_OWNERDRAW, 0, ID_IMAGE1,
                           windowDesign::IMAGE1);
    cmdStart =
        createControl(handle, instance, L"BUTTON", L"cmdStart", BS_DEFPUSHBUTTON | WS_TABSTOP, 0,
                      ID_CMD_START, windowDesign::CMD_START);
    cmdExit = createControl(handle, instance, L"BUTTON", L"cmdExit", BS_PUSHBUTTON | WS_TABSTOP, 0,
                            ID_CMD_EXIT, windowDesign::CMD_EXIT);
    // Read-only, wrapping at the box's width (no horizontal scrolling), vertical bar only.
    Memo1 = createControl(handle, instance, L"EDIT", memoText().c_str(),
                          ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP,
                          WS_EX_CLIENTEDGE, ID_MEMO1, windowDesign::MEMO1);
    // The bar takes no focus, so Tab skips it.
    ProgressBar1 = createControl(handle, instance, PROGRESS_CLASSW, nullptr, 0, 0, ID_PROGRESS_BAR1,
                                 windowDesign::PROGRESS_BAR1);
    // A pick-only list; the height given is the drop-down's, the field's follows the
    // item height set below.
    ControlRect listRect = windowDesign::CBO_COM_PORT;
    listRect.height += 20 * PORT_ITEM_HEIGHT;
    cboCOMPort =
        createControl(handle, instance, L"COMBOBOX", nullptr,
                      CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, ID_CBO_COM_PORT, listRect);
    if (!lblStatus || !Image1 || !cmdStart || !cmdExit || !Memo1 || !ProgressBar1 || !cboCOMPort)
        return false;

    for (HWND control : {lblStatus, cmdStart, cmdExit, Memo1})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(designRegular), FALSE);
    SendMessageW(cboCOMPort, WM_SETFONT, reinterpret_cast<WPARAM>(designBold), FALSE);

    SendMessageW(ProgressBar1, PBM_SETRANGE32, 0, 100);
    SendMessageW(ProgressBar1, PBM_SETPOS, 0, 0);

    for (int index = 0; index < COM_PORT_COUNT; ++index)
        SendMessageW(cboCOMPort, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(widen(comPortName(index)).c_str()));
    SendMessageW(cboCOMPort, CB_SETITEMHEIGHT, 0, PORT_ITEM_HEIGHT);
    fitPortListHeight();
    SendMessageW(cboCOMPort, CB_SETCURSEL, static_cast<WPARAM>(-1), 0); // FormCreate selects COM4

    SetFocus(cmdStart); // first in the tab order
    return true;
}

void TForm1::fitPortListHeight()
{
    // The closed list's height follows the field height it is given, by a frame (and,
    // on some systems, a margin added to the value set) that differs between systems;
    // a new font resets the field. Correct the value set until the whole has the
    // designed height.
    LRESULT field = SendMessageW(cboCOMPort, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    for (int attempt = 0; attempt < 3; ++attempt) {
        RECT closed = {};
        GetWindowRect(cboCOMPort, &closed);
        const LONG excess = (closed.bottom - closed.top) - windowDesign::CBO_COM_PORT.height;
        if (excess == 0)
            return;
        field -= excess;
        SendMessageW(cboCOMPort, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
    }
}

void TForm1::drawLogo(const DRAWITEMSTRUCT& item) const
{
    const RECT& area = item.rcItem;
    FillRect(item.hDC, &area, GetSysColorBrush(COLOR_BTNFACE));
    if (logo == nullptr)
        return;
    // The picture at its natural size from its top-left corner: the control clips the rest.
    HDC pictureDc = CreateCompatibleDC(item.hDC);
    HGDIOBJ previous = SelectObject(pictureDc, logo);
    BitBlt(item.hDC, area.left, area.top, area.right - area.left, area.bottom - area.top, pictureDc,
           0, 0, SRCCOPY);
    SelectObject(pictureDc, previous);
    DeleteDC(pictureDc);
}
