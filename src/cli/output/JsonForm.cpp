#include "JsonForm.h"

#include "ExitStatus.h"
#include "FailureLines.h"
#include "JsonFields.h"
#include "Latin1.h"
#include "StepResults.h"

namespace field = json_field;

JsonObject JsonForm::event(const char* name)
{
    JsonObject line;
    line[field::event] = name;
    return line;
}

void JsonForm::emit(JsonObject& line)
{
    // The time comes last: a script that looks for "event":"block","block":2 finds it.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
    line[field::time] = threeDecimals(seconds);
    const std::string text = jsonLine(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
}

void JsonForm::note(const std::string& words)
{
    JsonObject line = event(json_event::message);
    line[field::text] = words;
    emit(line);
}

void JsonForm::port(const std::string& words, const std::string& portDevice)
{
    JsonObject line = event(json_event::message);
    line[field::text] = words;
    line[field::device] = portDevice;
    emit(line);
}

void JsonForm::portState(const char* reason, const std::string& words)
{
    JsonObject line = event(json_event::portState);
    line[field::reason] = reason;
    line[field::text] = words;
    emit(line);
}

void JsonForm::stage(const char* name, const char* words)
{
    JsonObject line = event(json_event::stage);
    line[field::stage] = name;
    line[field::text] = words;
    emit(line);
}

void JsonForm::writtenArea(const std::string& words, uint64_t image, uint64_t area)
{
    JsonObject line = event(json_event::message);
    line[field::text] = words;
    line[field::imageBytes] = image;
    line[field::writtenAreaBytes] = area;
    emit(line);
}

void JsonForm::sleepNotHeldOff(const char* words)
{
    JsonObject line = event(json_event::warning);
    line[field::warning] = "sleep_not_held_off";
    line[field::text] = words;
    emit(line);
}

void JsonForm::identity(const uint8_t* bytes, std::size_t length)
{
    JsonObject line = event(json_event::identity);
    line[field::text] = latin1ToUtf8(bytes, length);
    emit(line);
}

void JsonForm::blockStarted(const BlockProgress& progress, int index)
{
    JsonObject line = event(json_event::block);
    line[field::block] = progress.block;
    line[field::blocks] = progress.blocks;
    line[field::tableIndex] = index;
    line[field::bytes] = progress.bytesDone;
    line[field::totalBytes] = progress.bytesTotal;
    line[field::bytesPerSecond] = threeDecimals(progress.bytesPerSecond);
    line[field::secondsLeft] = threeDecimals(progress.secondsLeft);
    emit(line);
}

void JsonForm::downloadDone(int, uint64_t) {}

void JsonForm::outcome(const OutcomeReport& report)
{
    JsonObject line = event(json_event::outcome);
    line[field::outcome] = exitStatusName(report.exitStatus);
    line[field::exitStatus] = report.exitStatus;
    line[field::text] = report.text;
    line[field::connectResult] = ConnectResult.load();
    line[field::identityResult] = IdentityResult.load();
    line[field::downloadResult] = DownloadResult.load();
    if (report.finalReply >= 0)
        line[field::finalReply] = report.finalReply;
    if (report.facts.reason != nullptr)
        line[field::reason] = report.facts.reason;
    if (!report.facts.logWritten)
        line[field::logWritten] = false;
    line[field::device] = report.device;
    line[field::seconds] = threeDecimals(report.seconds);
    line[field::waitSeconds] = threeDecimals(report.waitSeconds);
    line[field::bytesSent] = report.bytesSent;
    addFailureFields(line, report.exitStatus);
    emit(line);
}
