// Reads the running window program's window from outside, for the tests under Wine:
// what the user sees (texts, bar position, enabled states, geometry), taken from the
// controls themselves through the window messages any process may send.
//
//   window_probe watch [PERIOD_MS]  one line per change until the program's windows are
//                                   gone: "status TEXT", "bar N", "start enabled|disabled",
//                                   "ports enabled|disabled", "focus ID" (the focused
//                                   control's id), "message TEXT" (a message box)
//   window_probe describe           caption, client size, position and frame size, the
//                                   screen's work area, control rectangles and texts, port
//                                   list items, the instructions' lines
//   window_probe glyphs TEXT...     whether the Chinese face renders each text's characters
//   window_probe endsession         "endsession N": the window's answer N to
//                                   WM_QUERYENDSESSION (0: it holds the session open)
//   window_probe faces              the faces installed with the Big5 character set, and
//                                   the one the window takes for its Chinese texts
//   window_probe devicechange       tells the window, as Windows tells every top-level
//                                   window, that the device tree changed (a cable plugged
//                                   in or pulled); "selected TEXT": the port list's
//                                   selection once the window has answered
//
// Output is UTF-8; exit status 0, or 2 when the window never appeared within 60 s.

#include <windows.h>

#include <commctrl.h>
#include <dbt.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ControlIds.h"
#include "DesignFonts.h"
#include "WideText.h"
#include "WindowDesign.h"

namespace
{

// The caption of the program's plain message boxes.
const wchar_t* const MESSAGE_BOX_CAPTION = L"q7n4-update";
// The id of a standard message box's text.
constexpr int MESSAGE_BOX_TEXT_ID = 0xFFFF;

void printLine(const std::string& line)
{
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

std::string textOf(HWND window)
{
    wchar_t buffer[4096] = {};
    SendMessageTimeoutW(window, WM_GETTEXT, sizeof buffer / sizeof buffer[0] - 1,
                        reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000, nullptr);
    return narrow(buffer);
}

// The program's window once it is shown (it is built hidden, before the start-up checks).
HWND findForm()
{
    HWND form = FindWindowW(FORM_CLASS_NAME, nullptr);
    return form != nullptr && IsWindowVisible(form) ? form : nullptr;
}

HWND awaitForm()
{
    for (int waited = 0; waited < 6000; ++waited) {
        if (HWND form = findForm())
            return form;
        Sleep(10);
    }
    return nullptr;
}

std::string messageBoxText()
{
    HWND box = FindWindowW(L"#32770", MESSAGE_BOX_CAPTION);
    return box != nullptr ? textOf(GetDlgItem(box, MESSAGE_BOX_TEXT_ID)) : std::string();
}

// The id of the control that has the keyboard focus in the program's window (0: none).
int focusedControl(HWND form)
{
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof(gui);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &gui) ||
        gui.hwndFocus == nullptr)
        return 0;
    // The port list's own field, where it has one, counts as the list.
    HWND control = gui.hwndFocus;
    while (control != nullptr && GetParent(control) != form)
        control = GetParent(control);
    return control != nullptr ? GetDlgCtrlID(control) : 0;
}

int watch(int periodMs)
{
    // Either the window is shown or, at start-up, a message box appears.
    HWND form = nullptr;
    std::string seenMessage;
    for (int waited = 0; form == nullptr; waited += periodMs) {
        form = findForm();
        const std::string message = messageBoxText();
        if (!message.empty() && message != seenMessage) {
            printLine("message " + message);
            seenMessage = message;
        }
        if (form == nullptr && waited > 60000)
            return 2;
        if (form == nullptr)
            Sleep(static_cast<DWORD>(periodMs));
    }
    printLine("window");
    std::string status = "\x01", start = "", ports = "";
    int focus = -1;
    LRESULT bar = -1;
    while (IsWindow(form)) {
        // The enabled states first: the window unlocks only after its last bar and text
        // of an attempt, so what is read after "enabled" is already the attempt's end.
        const std::string nowStart =
            IsWindowEnabled(GetDlgItem(form, ID_CMD_START)) ? "enabled" : "disabled";
        const std::string nowPorts =
            IsWindowEnabled(GetDlgItem(form, ID_CBO_COM_PORT)) ? "enabled" : "disabled";
        const LRESULT nowBar = SendMessageW(GetDlgItem(form, ID_PROGRESS_BAR1), PBM_GETPOS, 0, 0);
        const std::string nowStatus = textOf(GetDlgItem(form, ID_LBL_STATUS));
        const int nowFocus = focusedControl(form);
        const std::string message = messageBoxText();
        if (!IsWindow(form))
            break; // gone while it was read: what was read may be empty
        // The bar before the text, as the window changes them.
        if (nowBar != bar)
            printLine("bar " + std::to_string(nowBar));
        if (nowStatus != status)
            printLine("status " + nowStatus);
        if (nowStart != start)
            printLine("start " + nowStart);
        if (nowPorts != ports)
            printLine("ports " + nowPorts);
        if (nowFocus != focus)
            printLine("focus " + std::to_string(nowFocus));
        if (!message.empty() && message != seenMessage)
            printLine("message " + message);
        status = nowStatus, bar = nowBar, start = nowStart, ports = nowPorts, seenMessage = message;
        focus = nowFocus;
        Sleep(static_cast<DWORD>(periodMs));
    }
    printLine("window gone");
    return 0;
}

std::string rectangleLine(const char* name, HWND form, HWND control)
{
    RECT rect = {};
    GetWindowRect(control, &rect);
    MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT*>(&rect), 2);
    return std::string("rect ") + name + " " + std::to_string(rect.left) + " " +
           std::to_string(rect.top) + " " + std::to_string(rect.right - rect.left) + " " +
           std::to_string(rect.bottom - rect.top);
}

int describe()
{
    HWND form = awaitForm();
    if (form == nullptr)
        return 2;
    printLine("caption " + textOf(form));
    RECT client = {};
    GetClientRect(form, &client);
    printLine("client " + std::to_string(client.right) + " " + std::to_string(client.bottom));
    RECT outer = {};
    GetWindowRect(form, &outer);
    printLine("position " + std::to_string(outer.left) + " " + std::to_string(outer.top));
    printLine("frame " + std::to_string(outer.right - outer.left) + " " +
              std::to_string(outer.bottom - outer.top));
    // The work area of the screen the window is on, as Windows reports it to programs.
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(form, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    printLine("workarea " + std::to_string(work.left) + " " + std::to_string(work.top) + " " +
              std::to_string(work.right - work.left) + " " +
              std::to_string(work.bottom - work.top));
    const LONG style = GetWindowLongW(form, GWL_STYLE);
    printLine(std::string("resizable ") + ((style & WS_THICKFRAME) ? "yes" : "no") + " minimize " +
              ((style & WS_MINIMIZEBOX) ? "yes" : "no") + " maximize " +
              ((style & WS_MAXIMIZEBOX) ? "yes" : "no"));
    const struct {
        const char* name;
        int id;
    } controls[] = {
        {"lblStatus", ID_LBL_STATUS},   {"Image1", ID_IMAGE1}, {"cmdStart", ID_CMD_START},
        {"cmdExit", ID_CMD_EXIT},       {"Memo1", ID_MEMO1},   {"ProgressBar1", ID_PROGRESS_BAR1},
        {"cboCOMPort", ID_CBO_COM_PORT}};
    for (const auto& control : controls)
        printLine(rectangleLine(control.name, form, GetDlgItem(form, control.id)));
    // The tab order: the focusable controls from the first, as Tab moves through them.
    std::string order = "taborder";
    HWND first = GetNextDlgTabItem(form, nullptr, FALSE);
    for (HWND item = first; item != nullptr;) {
        order += " " + std::to_string(GetDlgCtrlID(item));
        item = GetNextDlgTabItem(form, item, FALSE);
        if (item == first)
            break;
    }
    printLine(order);
    printLine("start " + textOf(GetDlgItem(form, ID_CMD_START)));
    printLine("exit " + textOf(GetDlgItem(form, ID_CMD_EXIT)));
    printLine("status " + textOf(GetDlgItem(form, ID_LBL_STATUS)));
    printLine("bar " +
              std::to_string(SendMessageW(GetDlgItem(form, ID_PROGRESS_BAR1), PBM_GETPOS, 0, 0)));
    HWND ports = GetDlgItem(form, ID_CBO_COM_PORT);
    const LRESULT count = SendMessageW(ports, CB_GETCOUNT, 0, 0);
    std::string items = "ports";
    for (LRESULT index = 0; index < count; ++index) {
        wchar_t item[64] = {};
        if (SendMessageW(ports, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0) < 63)
            SendMessageW(ports, CB_GETLBTEXT, static_cast<WPARAM>(index),
                         reinterpret_cast<LPARAM>(item));
        items += " " + narrow(item);
    }
    printLine(items);
    printLine("selected " + textOf(ports));
    const LONG memoStyle = GetWindowLongW(GetDlgItem(form, ID_MEMO1), GWL_STYLE);
    printLine(std::string("readonly Memo1 ") + ((memoStyle & ES_READONLY) ? "yes" : "no"));
    // The rows the instructions take in the box, as it wraps them.
    printLine("rows Memo1 " +
              std::to_string(SendMessageW(GetDlgItem(form, ID_MEMO1), EM_GETLINECOUNT, 0, 0)));
    // One line per line of the instructions, as stored (not as wrapped on screen).
    const std::string memo = textOf(GetDlgItem(form, ID_MEMO1));
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = memo.find("\r\n", begin);
        printLine("line " + memo.substr(begin, end == std::string::npos ? end : end - begin));
        if (end == std::string::npos)
            break;
        begin = end + 2;
    }
    return 0;
}

// For each text: the face Windows picked for the Chinese face name and how many of the
// text's characters that face has no glyph for (drawn as boxes).
int glyphs(int count, wchar_t** texts)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = createDesignFont(windowDesign::CHINESE_FACE, false);
    HGDIOBJ previous = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    printLine("face " + narrow(face));
    for (int index = 0; index < count; ++index) {
        const std::wstring text = texts[index];
        std::vector<WORD> glyphIndices(text.size());
        GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphIndices.data(),
                         GGI_MARK_NONEXISTING_GLYPHS);
        int missing = 0;
        for (WORD glyph : glyphIndices)
            missing += glyph == 0xFFFF ? 1 : 0;
        printLine("missing " + std::to_string(missing) + " " + narrow(text));
    }
    SelectObject(dc, previous);
    DeleteObject(font);
    DeleteDC(dc);
    return 0;
}

// Asks the window, as Windows does before the session ends, whether it may end.
int askSessionEnd()
{
    HWND form = awaitForm();
    if (form == nullptr)
        return 2;
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(form, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer))
        return 3;
    printLine("endsession " + std::to_string(answer));
    return 0;
}

int announceDeviceChange()
{
    HWND form = awaitForm();
    if (form == nullptr)
        return 2;
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(form, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, SMTO_ABORTIFHUNG, 5000,
                             &answer))
        return 3;
    printLine("selected " + textOf(GetDlgItem(form, ID_CBO_COM_PORT)));
    return 0;
}

int CALLBACK printBig5Face(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM)
{
    printLine("big5 " + narrow(font->lfFaceName));
    return 1;
}

int faces()
{
    LOGFONTW wanted = {};
    wanted.lfCharSet = CHINESEBIG5_CHARSET;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, printBig5Face, 0, 0);
    ReleaseDC(nullptr, screen);
    printLine("chosen " + narrow(chineseFace()));
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"watch")
        return watch(argc > 2 ? _wtoi(argv[2]) : 20);
    if (mode == L"describe")
        return describe();
    if (mode == L"glyphs")
        return glyphs(argc - 2, argv + 2);
    if (mode == L"endsession")
        return askSessionEnd();
    if (mode == L"faces")
        return faces();
    if (mode == L"devicechange")
        return announceDeviceChange();
    std::fputs("usage: window_probe watch [PERIOD_MS] | describe | glyphs TEXT... | endsession | "
               "faces | devicechange\n",
               stderr);
    return 1;
}
