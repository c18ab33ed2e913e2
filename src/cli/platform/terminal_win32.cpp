#include "Terminal.h"

#include <io.h>
#include <windows.h>

#include <cstdio>

namespace
{
constexpr int FALLBACK_COLUMNS = 80;
}

bool standardOutputIsTerminal()
{
    if (_isatty(_fileno(stdout)) == 0)
        return false;
    SetConsoleOutputCP(CP_UTF8);
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(console, &mode) != 0)
        SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return true;
}

int terminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) != 0)
        return info.srWindow.Right - info.srWindow.Left + 1;
    return FALLBACK_COLUMNS;
}

bool systemLanguageIsTaiwanChinese()
{
    constexpr LANGID TRADITIONAL_CHINESE_TAIWAN = 0x0404;
    return GetUserDefaultUILanguage() == TRADITIONAL_CHINESE_TAIWAN;
}
