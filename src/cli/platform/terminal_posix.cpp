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
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return FALLBACK_COLUMNS;
}

bool systemLanguageIsTaiwanChinese()
{
    return false;
}
