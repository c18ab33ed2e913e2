#pragma once

// The update as the command line shows it, in one of three forms: a terminal's bar
// redrawn in place, plain lines when the output is no terminal, or one JSON object per
// line for scripts and the station. It decides what is said and when (the quiet option,
// nothing after the outcome); the form decides how. Thread-safe: the worker reports,
// and a cancel may end the output from another thread.

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "DownloadMeter.h"
#include "OutputForm.h"
#include "Record.h"
#include "UpdateView.h"

enum class OutputFormKind { terminal, plainLines, json };

class ConsoleView final : public UpdateView
{
  public:
    ConsoleView(OutputFormKind form, bool quiet, int language, std::FILE* out);

    void setProgressPosition(int) override {}
    void setStatusText(const std::string&) override {}
    void showMessageAndWait(const std::string& text) override;
    void unlockStartAndPortList() override {}
    void stageChanged(AttemptStage stage) override;
    // Said even with --quiet: on standard error, or as a JSON line in the stream.
    void warn(AttemptWarning warning) override;
    void identityRead(const uint8_t* block, std::size_t size) override;
    void progressReported(int32_t value) override;
    void attemptEnded(UpdateOutcome outcome) override;

    // The attempt's outcome, once it has ended; taken, so that an attempt that --wait
    // starts again after a port problem begins without one.
    std::optional<UpdateOutcome> takeOutcome();
    // Whether the download has begun: from then on the phone is partly written.
    bool downloadStarted() const;
    // The last line: how the run ended, with its exit status. No output follows it.
    void reportOutcome(int exitStatus, const std::string& text, const OutcomeFacts& facts = {});
    // A note that is no step of the update (the port chosen, a message of the engine).
    void reportNote(const std::string& text);
    // --wait: why the port cannot be used yet; `reason` as the JSON outcome names it.
    void reportPortState(const char* reason, const std::string& text);
    // The port the update uses and the device it leads to (a note, with the device in
    // JSON); the device goes into the outcome line and the record too.
    // `location`: where the port is plugged in (the listing's), empty when unknown.
    void reportPort(const std::string& shownName, const std::string& device,
                    const std::string& location = {});
    // What the record of this attempt says, once the outcome is reported.
    AttemptRecord record(const std::string& port) const;
    // Each stage, note and the outcome as one line of text, for a wire trace.
    void setTraceNotes(std::function<void(const std::string&)> notes);

  private:
    void showWrittenArea(); // once, as the download starts
    void trace(const std::string& text);
    double secondsSinceStart() const;

    const bool quiet_;
    const int language_;
    const std::chrono::steady_clock::time_point startedAt_ = std::chrono::steady_clock::now();
    const std::unique_ptr<OutputForm> form_;
    mutable std::mutex lock_;
    bool ended_ = false;
    std::optional<DownloadMeter> meter_;
    std::optional<UpdateOutcome> outcome_;
    std::function<void(const std::string&)> traceNotes_;
    std::string device_;
    std::string location_;
    std::string identity_;
    uint64_t bytesSent_ = 0;
    std::optional<double> phoneAnsweredAt_; // seconds since start
    AttemptRecord record_;
};
