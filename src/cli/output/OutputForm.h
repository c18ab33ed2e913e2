#pragma once

// How one output form shows each moment of an update. ConsoleView decides what is said
// (the quiet option, the order, the end) and calls its form with its lock held.

#include <cstdint>
#include <string>

#include "DownloadMeter.h"
#include "UpdateView.h"

// What the JSON outcome says beside the text: why the port could not be used, and
// whether the log line was written.
struct OutcomeFacts {
    const char* reason = nullptr; // a port problem's name
    bool logWritten = true;
};

// The last line of a run.
struct OutcomeReport {
    int exitStatus = 0;
    std::string text;
    OutcomeFacts facts;
    std::string device;
    std::string location; // where the port is plugged in; empty when unknown
    double seconds = 0;
    double waitSeconds = 0;
    uint64_t bytesSent = 0;
    long finalReply = -1; // -1: no final reply
};

class OutputForm
{
  public:
    virtual ~OutputForm() = default;

    // A note that is no step of the update (a message of the engine, a wait).
    virtual void note(const std::string& text) = 0;
    // The port the update uses, the device it leads to and where it is plugged in
    // (empty when unknown); `textWithLocation` says both in words.
    virtual void port(const std::string& text, const std::string& device,
                      const std::string& location, const std::string& textWithLocation) = 0;
    // --wait: why the port cannot be used yet (a port problem's name, or "line-gone"), said
    // once each time it changes.
    virtual void portState(const char* reason, const std::string& text) = 0;
    virtual void stage(const char* name, const char* text) = 0;
    // As the download starts: how much of the image goes into the phone.
    virtual void writtenArea(const std::string& text, uint64_t imageBytes, uint64_t areaBytes) = 0;
    // Said even with --quiet.
    virtual void warning(const char* name, const char* text) = 0;
    // The identity's bytes up to its first NUL.
    virtual void identity(const uint8_t* bytes, std::size_t length) = 0;
    virtual void blockStarted(const BlockProgress& progress, int tableIndex) = 0;
    // Every block is in the phone.
    virtual void downloadDone(int blocks, uint64_t bytesTotal) = 0;
    virtual void outcome(const OutcomeReport& report) = 0;
};
