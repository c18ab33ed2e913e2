/*
 * Implements the JSON output form. Each call builds an ordered object whose first field names the
 * event and fills in the fields that call carries. emit then adds the time since the start and
 * writes the object as one flushed line. Notes, the port and the written area all go out as
 * message events, told apart by their extra fields. The outcome line also pulls in the engine's
 * step results and the failed serial call.
 */
#include "JsonForm.h"

#include "ExitStatus.h"
#include "FailureLines.h"
#include "JsonFields.h"
#include "JsonText.h"
#include "Latin1.h"
#include "StepResults.h"
#include "Terminal.h"

namespace
{

namespace field = json_field;

// Every method writes exactly one line, except downloadDone, which writes none.
class JsonForm final : public OutputForm
{
  public:
    JsonForm(std::chrono::steady_clock::time_point startedAt, std::FILE* out)
        : startedAt_(startedAt), out_(out)
    {
    }

    void note(const std::string& words) override
    {
        JsonObject line = event(json_event::message);
        line[field::text] = words;
        emit(line);
    }

    // The words-with-location text is not used here: the location goes as its own field, and only
    // when it is known.
    void port(const std::string& words, const std::string& portDevice, const std::string& location,
              const std::string&) override
    {
        JsonObject line = event(json_event::message);
        line[field::text] = words;
        line[field::device] = portDevice;
        if (!location.empty())
            line[field::location] = location;
        emit(line);
    }

    void stage(const char* name, const char* words) override
    {
        JsonObject line = event(json_event::stage);
        line[field::stage] = name;
        line[field::text] = words;
        emit(line);
    }

    void writtenArea(const std::string& words, uint64_t image, uint64_t area) override
    {
        JsonObject line = event(json_event::message);
        line[field::text] = words;
        line[field::imageBytes] = image;
        line[field::writtenAreaBytes] = area;
        emit(line);
    }

    void portState(const char* reason, const std::string& words) override
    {
        JsonObject line = event(json_event::portState);
        line[field::reason] = reason;
        line[field::text] = words;
        emit(line);
    }

    void warning(const char* name, const char* words) override
    {
        JsonObject line = event(json_event::warning);
        line[field::warning] = name;
        line[field::text] = words;
        emit(line);
    }

    void identity(const uint8_t* bytes, std::size_t length) override
    {
        JsonObject line = event(json_event::identity);
        // Each byte is read as Latin-1, so an identity made of any bytes still gives a valid JSON
        // string.
        line[field::text] = latin1ToUtf8(bytes, length);
        emit(line);
    }

    void blockStarted(const BlockProgress& progress, int index) override
    {
        JsonObject line = event(json_event::block);
        line[field::block] = progress.block;
        line[field::blocks] = progress.blocks;
        // The table index sits beside the 1-based ordinal, because table entries that are not sent
        // make the two differ.
        line[field::tableIndex] = index;
        line[field::bytes] = progress.bytesDone;
        line[field::totalBytes] = progress.bytesTotal;
        // Rounded to milliseconds; secondsLeft stays -1 while the rate is unknown.
        line[field::bytesPerSecond] = threeDecimals(progress.bytesPerSecond);
        line[field::secondsLeft] = threeDecimals(progress.secondsLeft);
        emit(line);
    }

    void downloadDone(int, uint64_t) override {}

    void outcome(const OutcomeReport& report) override
    {
        JsonObject line = event(json_event::outcome);
        line[field::outcome] = exitStatusName(report.exitStatus);
        line[field::exitStatus] = report.exitStatus;
        line[field::text] = report.text;
        // The engine's step results as they stand at the moment the outcome is written.
        line[field::connectResult] = ConnectResult.load();
        line[field::identityResult] = IdentityResult.load();
        line[field::downloadResult] = DownloadResult.load();
        // Optional fields appear only when they say something: a final reply of -1, no reason, or
        // a written log each leave theirs out.
        if (report.finalReply >= 0)
            line[field::finalReply] = report.finalReply;
        if (report.facts.reason != nullptr)
            line[field::reason] = report.facts.reason;
        if (!report.facts.logWritten)
            line[field::logWritten] = false;
        line[field::device] = report.device;
        if (!report.location.empty())
            line[field::location] = report.location;
        line[field::seconds] = threeDecimals(report.seconds);
        line[field::waitSeconds] = threeDecimals(report.waitSeconds);
        line[field::bytesSent] = report.bytesSent;
        // Adds the failed serial call's fields, unless the phone was updated.
        addFailureFields(line, report.exitStatus);
        emit(line);
    }

  private:
    // Puts the event's name first, so every line begins with it.
    static JsonObject event(const char* name)
    {
        JsonObject line;
        line[field::event] = name;
        return line;
    }

    // With its time.
    void emit(JsonObject& line)
    {
        // The time comes last: a script that looks for "event":"block","block":2 finds it.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
        line[field::time] = threeDecimals(seconds);
        // One object per line; jsonLine adds no line feed of its own.
        const std::string text = jsonLine(line) + "\n";
        writeText(out_, text);
        // Flushed at each line, so that a reader at the other end of a pipe sees each event as it
        // happens.
        std::fflush(out_);
    }

    const std::chrono::steady_clock::time_point startedAt_;
    std::FILE* const out_;
};

} // namespace

// The only way to make a JsonForm; the class itself is private to this file.
std::unique_ptr<OutputForm> jsonForm(std::chrono::steady_clock::time_point startedAt,
                                     std::FILE* out)
{
    return std::make_unique<JsonForm>(startedAt, out);
}
