#pragma once

// The update as one JSON object per line, for scripts and q7n4-station: stages, notes,
// the identity, each block and the outcome, each with its time since the start.

#include <chrono>
#include <cstdio>

#include "JsonText.h"
#include "OutputForm.h"

class JsonForm final : public OutputForm
{
  public:
    JsonForm(std::chrono::steady_clock::time_point startedAt, std::FILE* out)
        : startedAt_(startedAt), out_(out)
    {
    }

    void note(const std::string& text) override;
    void port(const std::string& text, const std::string& device) override;
    void portState(const char* reason, const std::string& text) override;
    void stage(const char* name, const char* text) override;
    void writtenArea(const std::string& text, uint64_t imageBytes, uint64_t areaBytes) override;
    void sleepNotHeldOff(const char* text) override;
    void identity(const uint8_t* bytes, std::size_t length) override;
    void blockStarted(const BlockProgress& progress, int tableIndex) override;
    void downloadDone(int blocks, uint64_t bytesTotal) override;
    void outcome(const OutcomeReport& report) override;

  private:
    static JsonObject event(const char* name);
    void emit(JsonObject& event); // with its time

    const std::chrono::steady_clock::time_point startedAt_;
    std::FILE* const out_;
};
