/*
 * Writes every update event as one line on the stream it was given. Each event passes through
 * line, which adds the newline, and then through write, which writes and flushes at once, so a log
 * file or pipe receives each step as it happens. Warnings go to standard error instead. Arguments
 * that only a richer form needs (device, reason, byte counts, table index) are ignored here. line
 * is virtual, so a derived form can first end whatever partial output it left on the current row.
 */
#include "PlainLinesForm.h"

#include "CliText.h"
#include "ExitStatus.h"
#include "FailureLines.h"
#include "Figures.h"
#include "Latin1.h"
#include "Terminal.h"

void PlainLinesForm::write(const std::string& text)
{
    writeText(out_, text);
    // Flushed after every write, so a reader of a pipe or a log sees the step now rather than when
    // the buffer fills.
    std::fflush(out_);
}

void PlainLinesForm::line(const std::string& text)
{
    write(text + "\n");
}

void PlainLinesForm::note(const std::string& text)
{
    line(text);
}

void PlainLinesForm::port(const std::string&, const std::string&, const std::string&,
                          const std::string& textWithLocation)
{
    line(textWithLocation);
}

void PlainLinesForm::portState(const char*, const std::string& text)
{
    line(text);
}

void PlainLinesForm::stage(const char*, const char* text)
{
    line(text);
}

void PlainLinesForm::writtenArea(const std::string& text, uint64_t, uint64_t)
{
    line(text);
}

void PlainLinesForm::warning(const char*, const char* text)
{
    // Written to standard error with the program's prefix and flushed there, not to out_, so the
    // warning stays apart from the step lines even when out_ is redirected.
    writeText(stderr, std::string("q7n4-flash: ") + text + "\n");
    std::fflush(stderr);
}

void PlainLinesForm::identity(const uint8_t* bytes, std::size_t length)
{
    line(std::string(cliText(CliWord::identity, language_)) + ": " +
         latin1TextShown(latin1ToUtf8(bytes, length)));
}

std::string PlainLinesForm::blockFigures(const BlockProgress& progress) const
{
    // The leading space separates these figures from a bar drawn before them, for example " block
    // 5/251  0.8/62.8 MiB  85 KiB/s …".
    return formatted(" %s %d/%d  %.1f/%.1f MiB  %.0f KiB/s  %s %s",
                     cliText(CliWord::block, language_), progress.block, progress.blocks,
                     progress.bytesDone / MIB, progress.bytesTotal / MIB,
                     progress.bytesPerSecond / 1024.0, timeText(progress.secondsLeft).c_str(),
                     cliText(CliWord::left, language_));
}

void PlainLinesForm::blockStarted(const BlockProgress& progress, int)
{
    // With no bar in front, the leading space is dropped, and each block gets a line of its own.
    write(blockFigures(progress).substr(1) + "\n");
}

// Nothing more is written here, because every block already had its line.
void PlainLinesForm::downloadDone(int, uint64_t) {}

void PlainLinesForm::outcome(const OutcomeReport& report)
{
    // The failed serial call first: the outcome stays the last line, where scripts read it.
    const std::string failure = failureLine(report.exitStatus, report.text);
    // failureLine may give an empty string, and then only the outcome line is written.
    if (!failure.empty())
        line(failure);
    line(report.text + " (" + exitStatusName(report.exitStatus) + ")");
}
