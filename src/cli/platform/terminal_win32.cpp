// The console is drawn through its own calls (cursor position, fill), never with escape
// sequences: those work only where virtual-terminal output is switched on (Windows 10 and
// later), and Wine's console even accepts the switch and then prints "[K" as text. The
// console's calls work on every Windows console.

#include "Terminal.h"

#include <io.h>
#include <windows.h>

#include <algorithm>

#include "wide_text_win32.h"

namespace
{
constexpr int FALLBACK_COLUMNS = 80;

HANDLE handleOf(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// The console behind `stream` with the C library's buffer written out first, so that
// what the console's calls do lands after it; false when `stream` is no console.
bool consoleAfterBuffered(std::FILE* stream, HANDLE& console, CONSOLE_SCREEN_BUFFER_INFO& info)
{
    std::fflush(stream);
    console = handleOf(stream);
    return GetConsoleScreenBufferInfo(console, &info) != 0;
}

} // namespace

bool standardOutputIsTerminal()
{
    return isConsole(handleOf(stdout));
}

int terminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(handleOf(stdout), &info) != 0)
        return info.srWindow.Right - info.srWindow.Left + 1;
    return FALLBACK_COLUMNS;
}

void writeText(std::FILE* stream, const std::string& text)
{
    const HANDLE handle = handleOf(stream);
    if (!isConsole(handle)) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    std::fflush(stream);
    const std::wstring wide = wideFromUtf8(text);
    // The console takes a limited piece per call on older systems.
    constexpr std::size_t PIECE = 8192;
    for (std::size_t at = 0; at < wide.size(); at += PIECE) {
        const DWORD length = static_cast<DWORD>(std::min(PIECE, wide.size() - at));
        DWORD written = 0;
        if (WriteConsoleW(handle, wide.data() + at, length, &written, nullptr) == 0)
            return;
    }
}

void clearToRowEnd(std::FILE* stream)
{
    HANDLE console = nullptr;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!consoleAfterBuffered(stream, console, info))
        return;
    const SHORT cells = info.dwSize.X - info.dwCursorPosition.X;
    DWORD filled = 0;
    if (cells > 0)
        FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(cells), info.dwCursorPosition,
                                    &filled);
}

void moveUpRows(std::FILE* stream, int rows)
{
    HANDLE console = nullptr;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (rows <= 0 || !consoleAfterBuffered(stream, console, info))
        return;
    const COORD rowStart = {0, static_cast<SHORT>(std::max(0, info.dwCursorPosition.Y - rows))};
    SetConsoleCursorPosition(console, rowStart);
}

bool systemLanguageIsTaiwanChinese()
{
    constexpr LANGID TRADITIONAL_CHINESE_TAIWAN = 0x0404;
    return GetUserDefaultUILanguage() == TRADITIONAL_CHINESE_TAIWAN;
}
