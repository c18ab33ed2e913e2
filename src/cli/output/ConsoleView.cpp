/*
 * Collects one attempt's events from the worker (port, stage, identity, progress, outcome) under
 * one mutex, keeps the facts the outcome needs, and passes each event to an output form chosen
 * once by kind. Quiet mode, or an outcome already reported, silences the form, but facts and trace
 * lines are still collected. reportOutcome runs at most once: it builds the record that record()
 * later copies with the port stamped in, then marks the view ended so that later events print
 * nothing.
 */
#include "ConsoleView.h"

#include "CliText.h"
#include "ExitStatus.h"
#include "Figures.h"
#include "JsonForm.h"
#include "Latin1.h"
#include "OutcomeRecord.h"
#include "TerminalForm.h"
#include "download.h"
#include "image.h"
#include "progress_values.h"

namespace
{

// Stable short names for trace lines and forms; downloading, and any value the switch does not
// list, falls through to "downloading".
const char* stageName(AttemptStage stage)
{
    switch (stage) {
    case AttemptStage::connecting:
        return "connecting";
    case AttemptStage::loadingBootLoader:
        return "loader";
    case AttemptStage::readingIdentity:
        return "identity";
    case AttemptStage::downloading:
        break;
    }
    return "downloading";
}

// The identity's text: its bytes up to the first NUL.
std::size_t identityTextLength(const uint8_t* block, std::size_t size)
{
    std::size_t length = 0;
    while (length < size && block[length] != 0)
        ++length;
    return length;
}

std::unique_ptr<OutputForm> formOf(OutputFormKind kind, int language,
                                   std::chrono::steady_clock::time_point startedAt, std::FILE* out)
{
    // plainLines breaks out to the final return, so it and any unlisted kind get PlainLinesForm.
    switch (kind) {
    case OutputFormKind::terminal:
        return std::make_unique<TerminalForm>(language, out);
    case OutputFormKind::plainLines:
        break;
    case OutputFormKind::json:
        return jsonForm(startedAt, out);
    }
    return std::make_unique<PlainLinesForm>(language, out);
}

} // namespace

ConsoleView::ConsoleView(OutputFormKind form, bool quiet, int language, std::FILE* out)
    : quiet_(quiet), language_(language), form_(formOf(form, language, startedAt_, out))
{
}

void ConsoleView::showMessageAndWait(const std::string&)
{
    // The window's only box is its English "Wrong Version" for both identity outcomes;
    // here the outcome line says which of the two it was, and what to do.
}

void ConsoleView::reportNote(const std::string& text)
{
    std::lock_guard<std::mutex> hold(lock_);
    // Notes are dropped when quiet or once the outcome is out, so nothing follows the last line.
    if (quiet_ || ended_)
        return;
    form_->note(text);
}

void ConsoleView::reportPortState(const char* reason, const std::string& text)
{
    std::lock_guard<std::mutex> hold(lock_);
    // The trace gets every port state, even when quiet or ended; only the form is skipped.
    trace(std::string("port ") + reason + ": " + text);
    if (quiet_ || ended_)
        return;
    form_->portState(reason, text);
}

void ConsoleView::reportPort(const std::string& shownName, const std::string& device,
                             const std::string& location)
{
    const std::string text = std::string(cliText(CliWord::port, language_)) + ": " + shownName;
    // The slot, so that a bench knows which cable this is when the names move.
    const std::string shown =
        location.empty() ? text
                         : text + " (" + cliText(CliWord::plugIn, language_) + " " + location + ")";
    std::lock_guard<std::mutex> hold(lock_);
    // Stored before the quiet check: the outcome report carries device and location either way.
    device_ = device;
    location_ = location;
    trace(shown + " (device " + device + ")");
    if (quiet_ || ended_)
        return;
    form_->port(text, device, location, shown);
}

void ConsoleView::setTraceNotes(std::function<void(const std::string&)> notes)
{
    std::lock_guard<std::mutex> hold(lock_);
    traceNotes_ = std::move(notes);
}

void ConsoleView::trace(const std::string& text)
{
    // Every caller here holds lock_, as setTraceNotes does, so the callback cannot be replaced
    // during a call.
    if (traceNotes_)
        traceNotes_(text);
}

double ConsoleView::secondsSinceStart() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
}

void ConsoleView::showWrittenArea()
{
    // A user who compares the image's size with what went out should not have to guess.
    const std::string image = mebibytes(normal_code_length);
    // Runs from stageChanged with lock_ held and meter_ just created, comparing the whole image
    // with the bytes the meter counts.
    const std::string area = mebibytes(meter_->areaBytes());
    const std::string text =
        language_ == 1 ? "韌體映像檔 " + image + " MiB 中,只有程式區的 " + area +
                             " MiB 寫入手機,其餘部分依設計不寫入"
                       : "Of the " + image + " MiB image, only the code area's " + area +
                             " MiB goes into the phone; the rest is not written, as designed";
    form_->writtenArea(text, normal_code_length, meter_->areaBytes());
}

void ConsoleView::stageChanged(AttemptStage stage)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (stage == AttemptStage::downloading)
        meter_.emplace(); // the image is loaded by now; its table says which blocks go
    if (stage == AttemptStage::readingIdentity)
        phoneAnsweredAt_ = secondsSinceStart(); // the loader connection is open
    trace(std::string("stage ") + stageName(stage));
    if (quiet_ || ended_)
        return;
    form_->stage(stageName(stage), stageText(stage, language_));
    if (stage == AttemptStage::downloading)
        showWrittenArea();
}

void ConsoleView::warn(AttemptWarning warning)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!ended_)
        form_->warning(attemptWarningName(warning), attemptWarningText(warning, language_));
}

void ConsoleView::identityRead(const uint8_t* block, std::size_t size)
{
    std::lock_guard<std::mutex> hold(lock_);
    const std::size_t length = identityTextLength(block, size);
    identity_ = latin1ToUtf8(block, length);
    if (quiet_ || ended_)
        return;
    form_->identity(block, length);
}

void ConsoleView::progressReported(int32_t value)
{
    std::lock_guard<std::mutex> hold(lock_);
    // Progress before downloading has no meter and is ignored.
    if (!meter_)
        return;
    // PROGRESS_DONE counts every byte as sent; any other value is a block number, given to the
    // form offset by PROGRESS_FIRST_BLOCK, and one the meter rejects changes nothing.
    if (value == PROGRESS_DONE) {
        bytesSent_ = meter_->bytesTotal();
        if (!quiet_ && !ended_)
            form_->downloadDone(meter_->blocks(), meter_->bytesTotal());
        return;
    }
    BlockProgress progress;
    if (!meter_->blockStarted(value, DownloadMeter::clock::now(), progress))
        return;
    bytesSent_ = progress.bytesDone; // the blocks before this one are in the phone
    if (quiet_ || ended_)
        return;
    form_->blockStarted(progress, value - PROGRESS_FIRST_BLOCK);
}

void ConsoleView::attemptEnded(UpdateOutcome outcome)
{
    std::lock_guard<std::mutex> hold(lock_);
    outcome_ = outcome;
}

std::optional<UpdateOutcome> ConsoleView::takeOutcome()
{
    std::lock_guard<std::mutex> hold(lock_);
    std::optional<UpdateOutcome> taken;
    // Swapping leaves outcome_ empty, so each outcome is taken once.
    taken.swap(outcome_);
    return taken;
}

bool ConsoleView::downloadStarted() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return meter_.has_value();
}

void ConsoleView::reportOutcome(int exitStatus, const std::string& text, const OutcomeFacts& facts)
{
    std::lock_guard<std::mutex> hold(lock_);
    // Only the first outcome is reported; a later call from the ending or a stop request leaves
    // the record as it is.
    if (ended_)
        return;
    OutcomeReport report;
    report.exitStatus = exitStatus;
    report.text = text;
    report.facts = facts;
    report.device = device_;
    report.location = location_;
    report.seconds = secondsSinceStart();
    report.waitSeconds = phoneAnsweredAt_.value_or(report.seconds);
    report.bytesSent = bytesSent_;
    const bool updated = exitStatus == EXIT_UPDATED || exitStatus == EXIT_UPDATED_WITHOUT_LOG;
    // The phone's final reply goes into the report only for the two updated statuses; otherwise it
    // is -1.
    report.finalReply = updated ? final_reply_value.load() : -1;
    record_ = outcomeRecord(report, identity_);
    trace(std::string("outcome ") + exitStatusName(exitStatus) + ": " + text);
    form_->outcome(report);
    // Set after the form's outcome, so every report after this one is silent.
    ended_ = true;
}

AttemptRecord ConsoleView::record(const std::string& port) const
{
    std::lock_guard<std::mutex> hold(lock_);
    AttemptRecord record = record_;
    record.port = port;
    return record;
}
