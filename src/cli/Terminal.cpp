/*
 * Tells whether standard output is a terminal; on Windows a console also gets UTF-8 output and
 * escape-sequence processing switched on before the answer.
 */
#include "Terminal.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cstdio>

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

#else
#include <unistd.h>

bool standardOutputIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}
#endif
