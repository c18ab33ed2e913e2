#pragma once

// The update as a terminal shows it: the stage, then a bar with block n/N, bytes, rate
// and time left redrawn in place; plain lines when the output is no terminal; or one
// JSON object per line for scripts and the station. Thread-safe: the worker reports,
// and a cancel may end the output from another thread.

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "DownloadMeter.h"
#include "JsonLine.h"
#include "Record.h"
#include "UpdateView.h"

enum class OutputForm { terminal, plainLines, json };

// What the JSON outcome says beside the text: why the port could not be used, and
// whether the log line was written.
struct OutcomeFacts {
    const char* reason = nullptr; // a port problem's name
    bool logWritten = true;
};
// The bar, filled by the data bytes sent, and its figures, fitted into a terminal line of
// `columns` (its last column left free).
std::string barLine(uint64_t bytesDone, uint64_t bytesTotal, const std::string& figures,
                    int columns);

class ConsoleView final : public UpdateView
{
  public:
    ConsoleView(OutputForm form, bool quiet, int language, std::FILE* out);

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

    std::optional<UpdateOutcome> outcome() const;
    // Whether the download has begun: from then on the phone is partly written.
    bool downloadStarted() const;
    // The last line: how the run ended, with its exit status. No output follows it.
    void reportOutcome(int exitStatus, const std::string& text, const OutcomeFacts& facts = {});
    // A note that is no step of the update (the port chosen, a message of the engine).
    void reportNote(const std::string& text);
    // The port the update uses and the device it leads to (a note, with the device in
    // JSON); the device goes into the outcome line and the record too.
    void reportPort(const std::string& shownName, const std::string& device);
    // What the record of this attempt says, once the outcome is reported.
    AttemptRecord record(const std::string& port) const;
    // Each stage, note and the outcome as one line of text, for a wire trace.
    void setTraceNotes(std::function<void(const std::string&)> notes);

  private:
    void emit(const std::string& line); // one whole line, lock held
    void endBarLine();
    void drawBar(const BlockProgress& progress);
    void showWrittenArea(); // once, as the download starts
    void trace(const std::string& text);
    double secondsSinceStart() const;
    JsonLine event(const char* name) const;
    void emitEvent(JsonLine& line); // the line with its time; lock held
    void addFailureReason(JsonLine& line, int exitStatus) const;

    const OutputForm form_;
    const bool quiet_;
    const int language_;
    std::FILE* const out_;
    mutable std::mutex lock_;
    bool barShown_ = false;
    bool ended_ = false;
    std::optional<DownloadMeter> meter_;
    std::optional<UpdateOutcome> outcome_;
    const std::chrono::steady_clock::time_point startedAt_ = std::chrono::steady_clock::now();
    std::function<void(const std::string&)> traceNotes_;
    std::string device_;
    std::string identity_;
    uint64_t bytesSent_ = 0;
    std::optional<double> phoneAnsweredAt_; // seconds since start
    AttemptRecord record_;
};
