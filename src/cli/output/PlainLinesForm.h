#pragma once

// The update as plain lines, for output that is no terminal (a log file, a pipe): each
// step and note on a line of its own, the blocks' figures a line each.

#include <cstdio>

#include "OutputForm.h"

class PlainLinesForm : public OutputForm
{
  public:
    PlainLinesForm(int language, std::FILE* out) : language_(language), out_(out) {}

    void note(const std::string& text) override;
    void port(const std::string& text, const std::string& device, const std::string& location,
              const std::string& textWithLocation) override;
    void portState(const char* reason, const std::string& text) override;
    void stage(const char* name, const char* text) override;
    void writtenArea(const std::string& text, uint64_t imageBytes, uint64_t areaBytes) override;
    void warning(const char* name, const char* text) override;
    void identity(const uint8_t* bytes, std::size_t length) override;
    void blockStarted(const BlockProgress& progress, int tableIndex) override;
    void downloadDone(int blocks, uint64_t bytesTotal) override;
    void outcome(const OutcomeReport& report) override;

  protected:
    // A whole line, after whatever the form has left open on the current one.
    virtual void line(const std::string& text);
    void write(const std::string& text);
    std::FILE* out() const { return out_; }
    // The figures of a block: " block 5/251  0.8/62.8 MiB  85 KiB/s  12:03 left".
    std::string blockFigures(const BlockProgress& progress) const;

    const int language_;

  private:
    std::FILE* const out_;
};
