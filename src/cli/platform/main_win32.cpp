#include "ProgramMain.h"

#include <windows.h>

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
} // namespace

// The command line in UTF-16, as Windows keeps it: a folder named in Chinese (the user's
// Documents often is) arrives whole, where the ANSI code page would turn it into "?".
int wmain(int argc, wchar_t** wideArgv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(utf8Of(wideArgv[i]));
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return programMain(argc, argv.data());
}
