/*
 * POSIX terminal helpers: a terminal check, the width of standard output, and escape sequences
 * that clear and move rows.
 */
#include "Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
constexpr int FALLBACK_COLUMNS = 80;
}

bool standardOutputIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

int terminalColumns()
{
    winsize size{};
    // Falls back to 80 when the size can't be read or reports zero columns.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return FALLBACK_COLUMNS;
}

void writeText(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}

void clearToRowEnd(std::FILE* stream)
{
    std::fputs("\033[K", stream);
}

void moveUpRows(std::FILE* stream, int rows)
{
    if (rows > 0)
        std::fprintf(stream, "\r\033[%dA", rows);
}

bool systemLanguageIsTaiwanChinese()
{
    // Always false: POSIX builds never detect the language.
    return false;
}
