/*
 * StationPhone folds one flasher's output into its fields a line at a time through take(), which
 * parses each line as a JSON object and dispatches on its event word. statusLine() renders the
 * current fields as one fixed-column terminal row. partlyWritten() and record() judge the attempt
 * once it is over, and they also read ended, exitStatus, started and finished, which take() never
 * sets. Progress flags such as phoneAnswered and downloadBegun only ever turn on, so a later line
 * cannot undo them.
 */
#include "StationPhone.h"

#include <cstdio>

#include "ExitStatus.h"
#include "JsonFields.h"
#include "JsonText.h"

void StationPhone::take(const std::string& line)
{
    namespace field = json_field;
    JsonObject fields;
    // A line that is not a JSON object changes nothing but lastMessage, so a flasher's plain-text
    // complaint is kept; an empty line leaves even that alone.
    if (!readJsonObject(line, fields)) {
        if (!line.empty())
            lastMessage = line;
        return;
    }
    const std::string event = textField(fields, field::event);
    if (event == json_event::stage) {
        stage = textField(fields, field::stage);
        portState = false;
        text = textField(fields, field::text);
        // Any stage other than "connecting" means the phone answered, and the flag stays true
        // afterwards; for example, "connecting" then "checking" sets it at "checking".
        phoneAnswered = phoneAnswered || stage != "connecting";
        downloadBegun = downloadBegun || stage == "downloading";
    } else if (event == json_event::portState) {
        // --wait: the port cannot be used yet. Its state stands where a phone's stage would,
        // until a phone answers; no phone is counted for it.
        stage = textField(fields, field::reason);
        // With portState set, `stage` holds a port's reason rather than a phone's stage, so it is
        // not read as a phone at work.
        portState = true;
        text = textField(fields, field::text);
    } else if (event == json_event::identity) {
        identity = textField(fields, field::text);
    } else if (event == json_event::block) {
        // A block line counts as the download having begun even if no "downloading" stage line
        // came before it.
        downloadBegun = true;
        block = static_cast<int>(integerField(fields, field::block));
        blocks = static_cast<int>(integerField(fields, field::blocks));
        bytesPerSecond = numberField(fields, field::bytesPerSecond);
        bytes = static_cast<uint64_t>(integerField(fields, field::bytes));
        totalBytes = static_cast<uint64_t>(integerField(fields, field::totalBytes));
        secondsLeft = numberField(fields, field::secondsLeft);
    } else if (event == json_event::outcome) {
        stage = textField(fields, field::outcome);
        portState = false;
        text = textField(fields, field::text);
        outcomeWords = text;
        // -1 stands for no final reply when the outcome line carries none.
        finalReply = integerField(fields, field::finalReply, -1);
        outcomeSeen = true;
        device = textField(fields, field::device);
        // Location is overwritten only when the line carries one, so a value learned from an
        // earlier message survives an outcome without it.
        if (fields.contains(field::location))
            location = textField(fields, field::location);
        seconds = numberField(fields, field::seconds);
        waitSeconds = numberField(fields, field::waitSeconds);
        bytesSent = static_cast<unsigned long long>(integerField(fields, field::bytesSent));
    } else if (event == json_event::message || event == json_event::warning) {
        lastMessage = textField(fields, field::text);
        if (fields.contains(field::device))
            device = textField(fields, field::device);
        if (fields.contains(field::location))
            location = textField(fields, field::location);
    }
}

std::string StationPhone::statusLine() const
{
    char progress[64] = "";
    // The progress column stays empty until a block line gives a block count; for example, block 3
    // of 10 at 2048 bytes per second prints "3/10 2 KiB/s".
    if (blocks > 0)
        std::snprintf(progress, sizeof progress, "%d/%d %.0f KiB/s", block, blocks,
                      bytesPerSecond / 1024.0);
    char line[512];
    std::snprintf(line, sizeof line, "%-20s %-12s %-22s %s", port.c_str(), stage.c_str(), progress,
                  text.c_str());
    // The slot last: the columns before it stay where they are.
    return location.empty() ? std::string(line) : std::string(line) + "  [" + location + "]";
}

bool StationPhone::partlyWritten() const
{
    // Both updated exit statuses count as written; any other ended status after the download began
    // or bytes were sent leaves the phone partly written.
    const bool updated = exitStatus == EXIT_UPDATED || exitStatus == EXIT_UPDATED_WITHOUT_LOG;
    return ended && !updated && (downloadBegun || bytesSent > 0);
}

AttemptRecord StationPhone::record() const
{
    AttemptRecord record;
    record.localTime = recordTimeNow();
    record.port = port;
    record.device = device;
    record.outcome = exitStatusName(exitStatus);
    record.exitStatus = exitStatus;
    const double processSeconds = std::chrono::duration<double>(finished - started).count();
    // Without an outcome line, the attempt's seconds come from the process's start and finish
    // times, and the wait is taken as that same span.
    record.seconds = outcomeSeen ? seconds : processSeconds;
    record.waitSeconds = outcomeSeen ? waitSeconds : record.seconds;
    record.bytesSent = bytesSent;
    record.finalReply = finalReply;
    record.identity = identity;
    return record;
}
