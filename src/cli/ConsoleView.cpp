/*
 * Turns the update worker's reports into output in one of three forms: a bar redrawn in place,
 * plain lines, or one JSON object per line. Each public report takes lock_ first, and emit,
 * emitEvent and endBarLine expect it to be held. stageChanged creates the DownloadMeter when the
 * download begins; before that, progress values are ignored. Facts gathered along the way (device,
 * identity, bytes sent, when the phone answered) fill the AttemptRecord in reportOutcome. After
 * that, ended_ silences emit and record() hands out copies.
 */
#include "ConsoleView.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

#include "CliText.h"
#include "ExitStatus.h"
#include "JsonLine.h"
#include "StepResults.h"
#include "TextWidth.h"
#include "download.h"
#include "image.h"
#include "progress_values.h"
#include "serial_failure.h"

namespace
{

// The widest the bar's inner part grows; barLine narrows it when the figures need the room.
constexpr int BAR_WIDTH = 30;
constexpr double MIB = 1024.0 * 1024.0;

// Names that do not depend on the user's language, for the JSON "stage" field and the trace.
// Downloading, like any value the switch does not list, gives "downloading".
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

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...)
{
    // vsnprintf cuts longer output and still ends the buffer with a NUL, so the result holds at
    // most 255 characters.
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

std::string timeText(double seconds)
{
    // A negative time shows as dashes rather than as a minus figure.
    if (seconds < 0)
        return "--:--";
    // Rounded to whole seconds before it is split: 125.6 becomes 126, shown as 2:06.
    const long whole = std::lround(seconds);
    return formatted("%ld:%02ld", whole / 60, whole % 60);
}

// Sizes as a person reads them: 62.75, 64, 0.5.
std::string mebibytes(uint64_t bytes)
{
    // Two decimals, then trailing zeros and a bare point are dropped: 65798144 bytes gives 62.75,
    // and 67108864 gives 64.00, then 64. The digit before the point stops the loop.
    std::string text = formatted("%.2f", bytes / MIB);
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

// Each byte as the character of its value, as the JSON stream gives the identity.
std::string latin1ToUtf8(const uint8_t* bytes, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        // Latin-1 maps each byte straight to its code point, so bytes below 0x80 stay one byte and
        // the rest become two: 0xE9 becomes 0xC3 0xA9.
        if (bytes[i] < 0x80) {
            text += static_cast<char>(bytes[i]);
        } else {
            text += static_cast<char>(0xC0 | (bytes[i] >> 6));
            text += static_cast<char>(0x80 | (bytes[i] & 0x3F));
        }
    }
    return text;
}

// The identity's text: its bytes up to the first NUL.
std::size_t identityTextLength(const uint8_t* block, std::size_t size)
{
    std::size_t length = 0;
    // With no NUL in the block, the length is the whole size.
    while (length < size && block[length] != 0)
        ++length;
    return length;
}

} // namespace

// Times in every event and in the record count from construction, since startedAt_ is set by its
// initializer.
ConsoleView::ConsoleView(OutputForm form, bool quiet, int language, std::FILE* out)
    : form_(form), quiet_(quiet), language_(language), out_(out)
{
}

void ConsoleView::emit(const std::string& line)
{
    // Once the outcome is out, a late report from the worker writes nothing, so the outcome stays
    // the last line.
    if (ended_)
        return;
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

void ConsoleView::endBarLine()
{
    // A bar drawn with \r leaves the cursor on its own line; the newline keeps the next text from
    // overwriting it.
    if (barShown_)
        emit("\n");
    barShown_ = false;
}

void ConsoleView::showMessageAndWait(const std::string&)
{
    // The window's only box is its English "Wrong Version" for both identity outcomes;
    // here the outcome line says which of the two it was, and what to do.
}

void ConsoleView::reportNote(const std::string& text)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (quiet_)
        return;
    if (form_ == OutputForm::json) {
        emitEvent(event("message").text("text", text));
        return;
    }
    endBarLine();
    emit(text + "\n");
}

void ConsoleView::reportPort(const std::string& shownName, const std::string& device)
{
    // Built before the lock. The lock is let go before reportNote, which takes it again:
    // std::mutex is not recursive.
    const std::string text = std::string(cliText(CliWord::port, language_)) + ": " + shownName;
    {
        std::lock_guard<std::mutex> hold(lock_);
        device_ = device;
        // In JSON the device is a field of its own, so reportNote's plain message is not used. The
        // trace gets the device either way.
        if (form_ == OutputForm::json && !quiet_) {
            emitEvent(event("message").text("text", text).text("device", device));
            trace(text + " (device " + device + ")");
            return;
        }
        trace(text + " (device " + device + ")");
    }
    reportNote(text);
}

void ConsoleView::setTraceNotes(std::function<void(const std::string&)> notes)
{
    std::lock_guard<std::mutex> hold(lock_);
    traceNotes_ = std::move(notes);
}

// Callers hold lock_, so the trace callback must not call back into this view.
void ConsoleView::trace(const std::string& text)
{
    if (traceNotes_)
        traceNotes_(text);
}

double ConsoleView::secondsSinceStart() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
}

JsonLine ConsoleView::event(const char* name) const
{
    JsonLine line;
    line.text("event", name);
    return line;
}

void ConsoleView::emitEvent(JsonLine& line)
{
    // The time comes last: a script that looks for "event":"block","block":2 finds it.
    emit(line.decimal("time", secondsSinceStart()).str() + "\n");
}

void ConsoleView::showWrittenArea()
{
    // A user who compares the image's size with what went out should not have to guess.
    const std::string image = mebibytes(normal_code_length);
    // meter_ is engaged here, because stageChanged calls this only right after emplacing it.
    const std::string area = mebibytes(meter_->areaBytes());
    const std::string text =
        language_ == 1 ? "韌體映像檔 " + image + " MiB 中,只有程式區的 " + area +
                             " MiB 寫入手機,其餘部分依設計不寫入"
                       : "Of the " + image + " MiB image, only the code area's " + area +
                             " MiB goes into the phone; the rest is not written, as designed";
    if (form_ == OutputForm::json) {
        // Raw byte counts go beside the text, so a script need not parse the MiB figures.
        emitEvent(event("message")
                      .text("text", text)
                      .number("image_bytes", normal_code_length)
                      .number("written_area_bytes", static_cast<long long>(meter_->areaBytes())));
        return;
    }
    endBarLine();
    emit(text + "\n");
}

void ConsoleView::stageChanged(AttemptStage stage)
{
    std::lock_guard<std::mutex> hold(lock_);
    // Each downloading stage replaces the meter, so any earlier progress is forgotten.
    if (stage == AttemptStage::downloading)
        meter_.emplace(); // the image is loaded by now; its table says which blocks go
    if (stage == AttemptStage::readingIdentity)
        phoneAnsweredAt_ = secondsSinceStart(); // the loader connection is open
    trace(std::string("stage ") + stageName(stage));
    // The trace still hears stages in quiet mode; only the visible output stops here.
    if (quiet_)
        return;
    const char* text = stageText(stage, language_);
    if (form_ == OutputForm::json) {
        emitEvent(event("stage").text("stage", stageName(stage)).text("text", text));
    } else {
        endBarLine();
        emit(std::string(text) + "\n");
    }
    // The written-area line comes after the stage line, once the bar line is closed.
    if (stage == AttemptStage::downloading)
        showWrittenArea();
}

void ConsoleView::warn(AttemptWarning warning)
{
    std::lock_guard<std::mutex> hold(lock_);
    const char* text = attemptWarningText(warning, language_);
    if (form_ == OutputForm::json) {
        emitEvent(event("warning").text("warning", attemptWarningName(warning)).text("text", text));
        return;
    }
    std::fprintf(stderr, "q7n4-flash: %s\n", text);
    std::fflush(stderr);
}

void ConsoleView::identityRead(const uint8_t* block, std::size_t size)
{
    std::lock_guard<std::mutex> hold(lock_);
    const std::size_t length = identityTextLength(block, size);
    // Kept for the record even in quiet mode, as UTF-8 text of the Latin-1 bytes.
    identity_ = latin1ToUtf8(block, length);
    if (quiet_)
        return;
    if (form_ == OutputForm::json) {
        // JSON gets the bytes up to the NUL, left for JsonLine to encode.
        emitEvent(event("identity").bytes("text", block, length));
        return;
    }
    std::string printable;
    // Any byte outside printable ASCII shows as a dot: 'A', 0x01, 0xE9 gives "A..".
    for (std::size_t i = 0; i < length; ++i)
        printable += block[i] >= 0x20 && block[i] < 0x7F ? static_cast<char>(block[i]) : '.';
    endBarLine();
    emit(std::string(cliText(CliWord::identity, language_)) + ": " + printable + "\n");
}

void ConsoleView::drawBar(const BlockProgress& progress)
{
    // The figures begin with a space, which sets them one column after the bar; plain lines drop
    // it with substr(1).
    const std::string figures =
        formatted(" %s %d/%d  %.1f/%.1f MiB  %.0f KiB/s  %s %s", cliText(CliWord::block, language_),
                  progress.block, progress.blocks, progress.bytesDone / MIB,
                  progress.bytesTotal / MIB, progress.bytesPerSecond / 1024.0,
                  timeText(progress.secondsLeft).c_str(), cliText(CliWord::left, language_));
    if (form_ != OutputForm::terminal) {
        emit(figures.substr(1) + "\n");
        return;
    }
    // \r returns to the start of the line, and \033[K erases whatever is left of a longer earlier
    // line.
    emit("\r" + barLine(progress.bytesDone, progress.bytesTotal, figures, terminalColumns()) +
         "\033[K");
    barShown_ = true;
}

void ConsoleView::progressReported(int32_t value)
{
    std::lock_guard<std::mutex> hold(lock_);
    // With no meter yet, progress values are dropped.
    if (!meter_)
        return;
    if (value == PROGRESS_DONE) {
        // At the end every byte counts as sent. Only the terminal form redraws the bar, full, with
        // barLine(1, 1, ...).
        bytesSent_ = meter_->bytesTotal();
        if (quiet_)
            return;
        if (form_ == OutputForm::terminal) {
            const std::string figures = formatted(" %d/%d  %.1f MiB", meter_->blocks(),
                                                  meter_->blocks(), meter_->bytesTotal() / MIB);
            emit("\r" + barLine(1, 1, figures, terminalColumns()) + "\033[K");
            barShown_ = true;
        }
        return;
    }
    BlockProgress progress;
    // A false return leaves nothing to report, and bytesSent_ keeps its last value.
    if (!meter_->blockStarted(value, DownloadMeter::clock::now(), progress))
        return;
    bytesSent_ = progress.bytesDone; // the blocks before this one are in the phone
    if (quiet_)
        return;
    if (form_ == OutputForm::json) {
        // table_index is the raw progress value less PROGRESS_FIRST_BLOCK, given beside the
        // meter's own block numbers.
        emitEvent(event("block")
                      .number("block", progress.block)
                      .number("blocks", progress.blocks)
                      .number("table_index", value - PROGRESS_FIRST_BLOCK)
                      .number("bytes", static_cast<long long>(progress.bytesDone))
                      .number("total_bytes", static_cast<long long>(progress.bytesTotal))
                      .decimal("bytes_per_second", progress.bytesPerSecond)
                      .decimal("seconds_left", progress.secondsLeft));
        return;
    }
    drawBar(progress);
}

void ConsoleView::attemptEnded(UpdateOutcome outcome)
{
    std::lock_guard<std::mutex> hold(lock_);
    // Only stored here; the caller writes the outcome line through reportOutcome, with the exit
    // status.
    outcome_ = outcome;
}

std::optional<UpdateOutcome> ConsoleView::outcome() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return outcome_;
}

bool ConsoleView::downloadStarted() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return meter_.has_value();
}

void ConsoleView::reportOutcome(int exitStatus, const std::string& text, const OutcomeFacts& facts)
{
    std::lock_guard<std::mutex> hold(lock_);
    // A second outcome, such as a cancel that races the end, is dropped, so the record figures and
    // the outcome line are written once.
    if (ended_)
        return;
    const double seconds = secondsSinceStart();
    record_.localTime = recordTimeNow();
    record_.device = device_;
    record_.outcome = exitStatusName(exitStatus);
    record_.exitStatus = exitStatus;
    record_.seconds = seconds;
    // If the phone never answered, the wait is the whole run: 12.5 s without an answer gives
    // waitSeconds 12.5.
    record_.waitSeconds = phoneAnsweredAt_.value_or(seconds);
    record_.bytesSent = bytesSent_;
    const bool updated = exitStatus == EXIT_UPDATED || exitStatus == EXIT_UPDATED_WITHOUT_LOG;
    // Read only after an update. Otherwise it is -1, which also keeps final_reply out of the JSON
    // line.
    record_.finalReply = updated ? final_reply_value.load() : -1;
    record_.identity = identity_;
    trace(std::string("outcome ") + exitStatusName(exitStatus) + ": " + text);
    if (form_ == OutputForm::json) {
        JsonLine line = event("outcome");
        line.text("outcome", exitStatusName(exitStatus))
            .number("exit_status", exitStatus)
            .text("text", text)
            .number("connect_result", ConnectResult.load())
            .number("identity_result", IdentityResult.load())
            .number("download_result", DownloadResult.load());
        if (record_.finalReply >= 0)
            line.number("final_reply", record_.finalReply);
        if (facts.reason != nullptr)
            line.text("reason", facts.reason);
        // log_written appears only when it is false.
        if (!facts.logWritten)
            line.boolean("log_written", false);
        line.text("device", device_)
            .decimal("seconds", seconds)
            .decimal("wait_seconds", record_.waitSeconds)
            .number("bytes_sent", static_cast<long long>(bytesSent_));
        addFailureReason(line, exitStatus);
        emitEvent(line);
    } else {
        endBarLine();
        // The failed serial call first, unless the words already name it (a port that
        // cannot be opened): the outcome stays the last line, where scripts read it.
        const serial_failure failure = serial_last_failure();
        if (failure.call != nullptr && exitStatus != EXIT_UPDATED && exitStatus != EXIT_CANCELLED &&
            text.find(serial_failure_name(failure)) == std::string::npos)
            emit(std::string(failure.call) + ": " + serial_failure_name(failure) + " (" +
                 serial_failure_text(failure) + ")\n");
        emit(text + " (" + exitStatusName(exitStatus) + ")\n");
    }
    ended_ = true;
}

void ConsoleView::addFailureReason(JsonLine& line, int exitStatus) const
{
    // What the system said of the serial call that failed, for a script to act on.
    const serial_failure failure = serial_last_failure();
    // Nothing is added after an update, or when no serial call has failed.
    if (exitStatus == EXIT_UPDATED || failure.call == nullptr)
        return;
    line.text("error_name", serial_failure_name(failure))
        .text("error_call", failure.call)
        .number("error_code", failure.code)
        .text("error_text", serial_failure_text(failure));
}

AttemptRecord ConsoleView::record(const std::string& port) const
{
    std::lock_guard<std::mutex> hold(lock_);
    // A copy taken under the lock, so it never mixes figures from two moments.
    AttemptRecord record = record_;
    record.port = port;
    return record;
}

std::string barLine(uint64_t bytesDone, uint64_t bytesTotal, const std::string& figures,
                    int columns)
{
    // The last column stays free: a terminal that wraps there would move the cursor on.
    const int usable = columns - 1;
    // The bar gives way to the figures down to its narrowest; then the figures are cut.
    constexpr int NARROWEST_BAR = 8;
    // With 80 columns and figures 60 wide, usable is 79 and the width is min(30, 79-60-2) = 17.
    // With figures 75 wide, 79-75-2 = 2 is raised to 8, and the cut falls on the figures.
    int width = std::max(NARROWEST_BAR, std::min(BAR_WIDTH, usable - displayWidth(figures) - 2));
    // On a very narrow terminal the bar still fits: with 5 columns, usable is 4 and the width
    // drops from 8 to 2.
    width = std::max(0, std::min(width, usable - 2));
    // Rounded down: 3 MiB done of 8 with width 17 gives 3*17/8 = 6 marks. A total of 0 gives an
    // empty bar.
    const int filled = bytesTotal > 0 ? static_cast<int>(bytesDone * width / bytesTotal) : 0;
    const std::string bar = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
    return fitToWidth(bar + figures, usable);
}
