// Reads the running bench window (q7n4-bench.exe) from outside, for the tests under Wine:
// what the technician sees, taken from the controls through the window messages any
// process may send. Each tile's text is its fields, tab-separated (label, port, state,
// detail, counts), as the tile gives it to screen readers.
//
//   bench_probe watch [PERIOD_MS]  one line per change until the window is gone:
//                                  "firmware T", "counts T", "records T", "caption T",
//                                  "startall enabled|disabled", "stopall ...", "limit N",
//                                  "target N", "tile N T", "focus ID", "question T" (the
//                                  question before closing, while it is shown)
//   bench_probe describe           client size, frame, each tile's and button's box, the
//                                  buttons' texts
//   bench_probe endsession         "endsession N": the answer to WM_QUERYENDSESSION
//
// Output is UTF-8; exit status 0, or 2 when the window never appeared within 60 s.

#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BenchControlIds.h"
#include "WideText.h"

namespace
{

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

HWND findBench()
{
    HWND bench = FindWindowW(BENCH_CLASS_NAME, nullptr);
    return bench != nullptr && IsWindowVisible(bench) ? bench : nullptr;
}

HWND awaitBench()
{
    for (int waited = 0; waited < 6000; ++waited) {
        if (HWND bench = findBench())
            return bench;
        Sleep(10);
    }
    return nullptr;
}

std::vector<HWND> tilesOf(HWND bench)
{
    std::vector<HWND> tiles;
    HWND area = GetDlgItem(bench, ID_TILE_AREA);
    for (int id = ID_TILE_FIRST; HWND tile = GetDlgItem(area, id); ++id)
        tiles.push_back(tile);
    return tiles;
}

int focusedControl(HWND bench)
{
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof(gui);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(bench, nullptr), &gui) ||
        gui.hwndFocus == nullptr)
        return 0;
    return GetDlgCtrlID(gui.hwndFocus);
}

std::map<std::string, std::string> readBench(HWND bench)
{
    std::map<std::string, std::string> seen;
    seen["caption"] = textOf(bench);
    seen["firmware"] = textOf(GetDlgItem(bench, ID_FIRMWARE));
    seen["counts"] = textOf(GetDlgItem(bench, ID_COUNTS));
    seen["records"] = textOf(GetDlgItem(bench, ID_RECORD_FOLDER));
    seen["limit"] = textOf(GetDlgItem(bench, ID_LIMIT));
    seen["target"] = textOf(GetDlgItem(bench, ID_TARGET));
    seen["startall"] = IsWindowEnabled(GetDlgItem(bench, ID_START_ALL)) ? "enabled" : "disabled";
    seen["stopall"] = IsWindowEnabled(GetDlgItem(bench, ID_STOP_ALL)) ? "enabled" : "disabled";
    seen["focus"] = std::to_string(focusedControl(bench));
    const std::vector<HWND> tiles = tilesOf(bench);
    for (std::size_t index = 0; index < tiles.size(); ++index)
        seen["tile " + std::to_string(index)] = textOf(tiles[index]);
    HWND question = GetDlgItem(bench, ID_CLOSE_QUESTION);
    seen["question"] = IsWindowVisible(question) ? textOf(question) : std::string();
    return seen;
}

int watch(int periodMs)
{
    HWND bench = awaitBench();
    if (bench == nullptr)
        return 2;
    printLine("window");
    std::map<std::string, std::string> shown;
    while (IsWindow(bench)) {
        const std::map<std::string, std::string> now = readBench(bench);
        if (!IsWindow(bench))
            break; // gone while it was read
        for (const auto& [name, value] : now)
            if (shown.find(name) == shown.end() || shown[name] != value)
                printLine(name + " " + value);
        shown = now;
        Sleep(static_cast<DWORD>(periodMs));
    }
    printLine("window gone");
    return 0;
}

std::string boxLine(const std::string& name, HWND bench, HWND control)
{
    RECT rect = {};
    GetWindowRect(control, &rect);
    MapWindowPoints(HWND_DESKTOP, bench, reinterpret_cast<POINT*>(&rect), 2);
    return "box " + name + " " + std::to_string(rect.left) + " " + std::to_string(rect.top) +
           " " + std::to_string(rect.right - rect.left) + " " +
           std::to_string(rect.bottom - rect.top);
}

int describe()
{
    HWND bench = awaitBench();
    if (bench == nullptr)
        return 2;
    RECT client = {};
    GetClientRect(bench, &client);
    printLine("client " + std::to_string(client.right) + " " + std::to_string(client.bottom));
    RECT outer = {};
    GetWindowRect(bench, &outer);
    printLine("frame " + std::to_string(outer.left) + " " + std::to_string(outer.top) + " " +
              std::to_string(outer.right - outer.left) + " " +
              std::to_string(outer.bottom - outer.top));
    for (const auto& [name, id] : {std::pair<const char*, int>{"startall", ID_START_ALL},
                                   {"stopall", ID_STOP_ALL},
                                   {"openfolder", ID_OPEN_FOLDER},
                                   {"tilearea", ID_TILE_AREA}})
    {
        printLine(boxLine(name, bench, GetDlgItem(bench, id)));
        printLine("text " + std::string(name) + " " + textOf(GetDlgItem(bench, id)));
    }
    const std::vector<HWND> tiles = tilesOf(bench);
    for (std::size_t index = 0; index < tiles.size(); ++index)
        printLine(boxLine("tile" + std::to_string(index), bench, tiles[index]));
    return 0;
}

int askSessionEnd()
{
    HWND bench = awaitBench();
    if (bench == nullptr)
        return 2;
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(bench, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer))
        return 3;
    printLine("endsession " + std::to_string(answer));
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"watch")
        return watch(argc > 2 ? _wtoi(argv[2]) : 50);
    if (mode == L"describe")
        return describe();
    if (mode == L"endsession")
        return askSessionEnd();
    std::fputs("usage: bench_probe watch [PERIOD_MS] | describe | endsession\n", stderr);
    return 1;
}
