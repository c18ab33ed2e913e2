#pragma once

// The update as a terminal shows it: the stage, then a bar with block n/N, bytes, rate
// and time left redrawn in place; plain lines when the output is no terminal; or one
// JSON object per line for scripts and the station. Thread-safe: the worker reports,
// and a cancel may end the output from another thread.

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "DownloadMeter.h"
#include "UpdateView.h"

enum class OutputForm { terminal, plainLines, json };

class ConsoleView final : public UpdateView
{
  public:
    ConsoleView(OutputForm form, bool quiet, int language, std::FILE* out);

    void setProgressPosition(int) override {}
    void setStatusText(const std::string&) override {}
    void showMessageAndWait(const std::string& text) override;
    void unlockStartAndPortList() override {}
    void stageChanged(AttemptStage stage) override;
    void identityRead(const uint8_t* block, std::size_t size) override;
    void progressReported(int32_t value) override;
    void attemptEnded(UpdateOutcome outcome) override;

    std::optional<UpdateOutcome> outcome() const;
    // The last line: how the run ended, with its exit status. No output follows it.
    void reportOutcome(int exitStatus, const std::string& text);
    // A note that is no step of the update (the port chosen, a message of the engine).
    void reportNote(const std::string& text);

  private:
    void emit(const std::string& line); // one whole line, lock held
    void endBarLine();
    void drawBar(const BlockProgress& progress);

    const OutputForm form_;
    const bool quiet_;
    const int language_;
    std::FILE* const out_;
    mutable std::mutex lock_;
    bool barShown_ = false;
    bool ended_ = false;
    std::optional<DownloadMeter> meter_;
    std::optional<UpdateOutcome> outcome_;
};
