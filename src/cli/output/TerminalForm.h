#pragma once

// The update on a terminal: the plain lines, with the download as a bar by bytes and its
// figures, redrawn in place and fitted to the terminal's width.

#include <string>

#include "PlainLinesForm.h"

class TerminalForm final : public PlainLinesForm
{
  public:
    using PlainLinesForm::PlainLinesForm;

    void blockStarted(const BlockProgress& progress, int tableIndex) override;
    void downloadDone(int blocks, uint64_t bytesTotal) override;

  private:
    void line(const std::string& text) override;
    void drawBar(uint64_t bytesDone, uint64_t bytesTotal, const std::string& figures);
    bool barShown_ = false;
};

// The bar, filled by the data bytes sent, and its figures, fitted into a terminal line of
// `columns` (its last column left free).
std::string barLine(uint64_t bytesDone, uint64_t bytesTotal, const std::string& figures,
                    int columns);
