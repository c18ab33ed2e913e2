#include "ProgramMain.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// UTF-16 to our UTF-8; a lone surrogate becomes U+FFFD rather than ending the program.
std::string utf8Of(const wchar_t* wide)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.pop_back(); // the terminating NUL the call wrote
    return text;
}
UINT consoleCodePageBefore = 0;

void restoreConsoleCodePage()
{
    SetConsoleOutputCP(consoleCodePageBefore);
}

// Our text goes to a console through WriteConsoleW (Terminal.h), whatever its code page.
// What a program still prints through the C library (a complaint naming a folder) is
// UTF-8: the console reads it so while the program runs, and gets its own code page back
// at the end, so that the prompt the user returns to is as it was.
void consoleTakesUtf8()
{
    DWORD mode = 0;
    const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 ||
                         GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    consoleCodePageBefore = GetConsoleOutputCP();
    if (!console || consoleCodePageBefore == 0 || consoleCodePageBefore == CP_UTF8)
        return;
    if (SetConsoleOutputCP(CP_UTF8) != 0)
        std::atexit(restoreConsoleCodePage);
}

} // namespace

// The command line in UTF-16, as Windows keeps it: a folder named in Chinese (the user's
// Documents often is) arrives whole, where the ANSI code page would turn it into "?".
int wmain(int argc, wchar_t** wideArgv)
{
    consoleTakesUtf8();
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(utf8Of(wideArgv[i]));
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return programMain(argc, argv.data());
}
