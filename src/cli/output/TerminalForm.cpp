#include "TerminalForm.h"

#include <algorithm>

#include "Figures.h"
#include "Terminal.h"
#include "TextWidth.h"

namespace
{
constexpr int BAR_WIDTH = 30;
}

void TerminalForm::line(const std::string& text)
{
    // The bar's line is ended first, so that the text does not land on it.
    if (barShown_)
        write("\n");
    barShown_ = false;
    PlainLinesForm::line(text);
}

void TerminalForm::drawBar(uint64_t bytesDone, uint64_t bytesTotal, const std::string& figures)
{
    write("\r" + barLine(bytesDone, bytesTotal, figures, terminalColumns()));
    clearToRowEnd(out()); // what a longer bar before left there
    std::fflush(out());
    barShown_ = true;
}

void TerminalForm::blockStarted(const BlockProgress& progress, int)
{
    drawBar(progress.bytesDone, progress.bytesTotal, blockFigures(progress));
}

void TerminalForm::downloadDone(int blocks, uint64_t bytesTotal)
{
    drawBar(1, 1, formatted(" %d/%d  %.1f MiB", blocks, blocks, bytesTotal / MIB));
}

std::string barLine(uint64_t bytesDone, uint64_t bytesTotal, const std::string& figures,
                    int columns)
{
    // The last column stays free: a terminal that wraps there would move the cursor on.
    const int usable = columns - 1;
    // The bar gives way to the figures down to its narrowest; then the figures are cut.
    constexpr int NARROWEST_BAR = 8;
    int width = std::max(NARROWEST_BAR, std::min(BAR_WIDTH, usable - displayWidth(figures) - 2));
    width = std::max(0, std::min(width, usable - 2));
    const int filled = bytesTotal > 0 ? static_cast<int>(bytesDone * width / bytesTotal) : 0;
    const std::string bar = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
    return fitToWidth(bar + figures, usable);
}
