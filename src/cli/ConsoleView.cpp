#include "ConsoleView.h"

#include <cmath>
#include <cstdarg>

#include "CliText.h"
#include "ExitStatus.h"
#include "JsonLine.h"
#include "StepResults.h"
#include "download.h"
#include "progress_values.h"
#include "serial_failure.h"

namespace
{

constexpr int BAR_WIDTH = 30;
constexpr double MIB = 1024.0 * 1024.0;

const char* stageName(AttemptStage stage)
{
    switch (stage) {
    case AttemptStage::connecting:
        return "connecting";
    case AttemptStage::readingIdentity:
        return "identity";
    case AttemptStage::downloading:
        break;
    }
    return "downloading";
}

// The serial call that failed in this attempt, for an outcome that is a failure: what
// the system said is what whoever helps the user needs. A cancel closes the port under
// the worker's feet, so its failed calls say nothing about the cable.
bool showsSystemError(int exitStatus, const serial_failure& failure)
{
    return failure.call != nullptr && exitStatus != EXIT_UPDATED && exitStatus != EXIT_CANCELLED;
}

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

std::string timeText(double seconds)
{
    if (seconds < 0)
        return "--:--";
    const long whole = std::lround(seconds);
    return formatted("%ld:%02ld", whole / 60, whole % 60);
}

// The identity's text: its bytes up to the first NUL.
std::size_t identityTextLength(const uint8_t* block, std::size_t size)
{
    std::size_t length = 0;
    while (length < size && block[length] != 0)
        ++length;
    return length;
}

} // namespace

ConsoleView::ConsoleView(OutputForm form, bool quiet, int language, std::FILE* out)
    : form_(form), quiet_(quiet), language_(language), out_(out)
{
}

void ConsoleView::emit(const std::string& line)
{
    if (ended_)
        return;
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

void ConsoleView::endBarLine()
{
    if (barShown_)
        emit("\n");
    barShown_ = false;
}

void ConsoleView::showMessageAndWait(const std::string& text)
{
    // No box to wait for: the message is a line of its own.
    reportNote(text);
}

void ConsoleView::reportNote(const std::string& text)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (quiet_)
        return;
    if (form_ == OutputForm::json) {
        emit(JsonLine().text("event", "message").text("text", text).str() + "\n");
        return;
    }
    endBarLine();
    emit(text + "\n");
}

void ConsoleView::stageChanged(AttemptStage stage)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (stage == AttemptStage::downloading)
        meter_.emplace(); // the image is loaded by now; its table says which blocks go
    if (quiet_)
        return;
    const char* text = stageText(stage, language_);
    if (form_ == OutputForm::json) {
        emit(JsonLine().text("event", "stage").text("stage", stageName(stage)).text("text", text).str() +
             "\n");
        return;
    }
    endBarLine();
    emit(std::string(text) + "\n");
}

void ConsoleView::identityRead(const uint8_t* block, std::size_t size)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (quiet_)
        return;
    const std::size_t length = identityTextLength(block, size);
    if (form_ == OutputForm::json) {
        emit(JsonLine().text("event", "identity").bytes("text", block, length).str() + "\n");
        return;
    }
    std::string printable;
    for (std::size_t i = 0; i < length; ++i)
        printable += block[i] >= 0x20 && block[i] < 0x7F ? static_cast<char>(block[i]) : '.';
    endBarLine();
    emit(std::string(cliText(CliWord::identity, language_)) + ": " + printable + "\n");
}

void ConsoleView::drawBar(const BlockProgress& progress)
{
    const int filled = progress.blocks > 0 ? (progress.block - 1) * BAR_WIDTH / progress.blocks : 0;
    std::string bar = "[" + std::string(filled, '#') + std::string(BAR_WIDTH - filled, '.') + "]";
    const std::string figures = formatted(
        " %s %d/%d  %.1f/%.1f MiB  %.0f KiB/s  %s %s", cliText(CliWord::block, language_),
        progress.block, progress.blocks, progress.bytesDone / MIB, progress.bytesTotal / MIB,
        progress.bytesPerSecond / 1024.0, timeText(progress.secondsLeft).c_str(),
        cliText(CliWord::left, language_));
    if (form_ == OutputForm::terminal) {
        emit("\r" + bar + figures + "\033[K");
        barShown_ = true;
    } else {
        emit(figures.substr(1) + "\n");
    }
}

void ConsoleView::progressReported(int32_t value)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (quiet_ || !meter_)
        return;
    if (value == PROGRESS_DONE) {
        if (form_ == OutputForm::terminal) {
            emit("\r[" + std::string(BAR_WIDTH, '#') + "]" +
                 formatted(" %d/%d  %.1f MiB", meter_->blocks(), meter_->blocks(),
                           meter_->bytesTotal() / MIB) +
                 "\033[K");
            barShown_ = true;
        }
        return;
    }
    BlockProgress progress;
    if (!meter_->blockStarted(value, DownloadMeter::clock::now(), progress))
        return;
    if (form_ == OutputForm::json) {
        emit(JsonLine()
                 .text("event", "block")
                 .number("block", progress.block)
                 .number("blocks", progress.blocks)
                 .number("table_index", value - PROGRESS_FIRST_BLOCK)
                 .number("bytes", static_cast<long long>(progress.bytesDone))
                 .number("total_bytes", static_cast<long long>(progress.bytesTotal))
                 .decimal("bytes_per_second", progress.bytesPerSecond)
                 .decimal("seconds_left", progress.secondsLeft)
                 .str() +
             "\n");
        return;
    }
    drawBar(progress);
}

void ConsoleView::attemptEnded(UpdateOutcome outcome)
{
    std::lock_guard<std::mutex> hold(lock_);
    outcome_ = outcome;
}

std::optional<UpdateOutcome> ConsoleView::outcome() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return outcome_;
}

void ConsoleView::reportOutcome(int exitStatus, const std::string& text)
{
    std::lock_guard<std::mutex> hold(lock_);
    const serial_failure failure = serial_last_failure();
    if (form_ == OutputForm::json) {
        JsonLine line;
        line.text("event", "outcome")
            .text("outcome", exitStatusName(exitStatus))
            .number("exit_status", exitStatus)
            .text("text", text)
            .number("connect_result", ConnectResult.load())
            .number("identity_result", IdentityResult.load())
            .number("download_result", DownloadResult.load());
        const int32_t reply = final_reply_value.load();
        if (exitStatus == 0 && reply >= 0)
            line.number("final_reply", reply);
        if (showsSystemError(exitStatus, failure))
            line.text("system_error_call", failure.call)
                .number("system_error_code", failure.code)
                .text("system_error_name", serial_failure_name(failure))
                .text("system_error_text", serial_failure_text(failure));
        emit(line.str() + "\n");
    } else {
        endBarLine();
        // The system's word first: the outcome stays the last line, where scripts read it.
        if (showsSystemError(exitStatus, failure))
            emit(std::string(failure.call) + ": " + serial_failure_name(failure) + " (" +
                 serial_failure_text(failure) + ")\n");
        emit(text + " (" + exitStatusName(exitStatus) + ")\n");
    }
    ended_ = true;
}
