/*
 * Turns a flasher's output lines, taken one at a time and in order, into the state of one port's
 * attempt, then renders that state as a status row or an attempt record. Each JSON event
 * overwrites only its own fields. A non-empty line that does not parse is kept as the last
 * message. The record uses the flasher's own timings once an outcome event has arrived, and falls
 * back to finished minus started otherwise.
 */
#include "StationPhone.h"

#include <cstdio>
#include <cstdlib>

#include "ExitStatus.h"
#include "JsonLine.h"

namespace
{
// An absent field reads as an empty string, so the atoi, atof and strtoull calls below turn a
// missing number into 0.
std::string field(const std::map<std::string, std::string>& fields, const char* name)
{
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}
} // namespace

void StationPhone::take(const std::string& line)
{
    std::map<std::string, std::string> fields;
    if (!parseJsonLine(line, fields)) {
        if (!line.empty())
            lastMessage = line;
        return;
    }
    const std::string event = field(fields, "event");
    if (event == "stage") {
        stage = field(fields, "stage");
        text = field(fields, "text");
        // Latches: once any stage other than "connecting" arrives, a later "connecting" does not
        // clear it.
        phoneAnswered = phoneAnswered || stage != "connecting";
    } else if (event == "identity") {
        identity = field(fields, "text");
    } else if (event == "block") {
        block = std::atoi(field(fields, "block").c_str());
        blocks = std::atoi(field(fields, "blocks").c_str());
        bytesPerSecond = std::atof(field(fields, "bytes_per_second").c_str());
    } else if (event == "outcome") {
        // The outcome's name goes into stage, so the status row shows it in the stage column.
        stage = field(fields, "outcome");
        text = field(fields, "text");
        finalReply = field(fields, "final_reply");
        outcomeSeen = true;
        device = field(fields, "device");
        seconds = std::atof(field(fields, "seconds").c_str());
        waitSeconds = std::atof(field(fields, "wait_seconds").c_str());
        bytesSent = std::strtoull(field(fields, "bytes_sent").c_str(), nullptr, 10);
    } else if (event == "message" || event == "warning") {
        lastMessage = field(fields, "text");
        if (fields.count("device") != 0)
            device = field(fields, "device");
    }
}

std::string StationPhone::statusLine() const
{
    char progress[64] = "";
    // With no block event yet, blocks is 0 and the column stays blank; block 3 of 10 at 51200 B/s
    // gives "3/10 50 KiB/s".
    if (blocks > 0)
        std::snprintf(progress, sizeof progress, "%d/%d %.0f KiB/s", block, blocks,
                      bytesPerSecond / 1024.0);
    char line[512];
    std::snprintf(line, sizeof line, "%-20s %-12s %-22s %s", port.c_str(), stage.c_str(), progress,
                  text.c_str());
    return line;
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
    record.seconds = outcomeSeen ? seconds : processSeconds;
    // Without an outcome event, the whole process time also counts as wait time.
    record.waitSeconds = outcomeSeen ? waitSeconds : record.seconds;
    record.bytesSent = bytesSent;
    // -1 marks an attempt whose outcome reported no final reply.
    record.finalReply = finalReply.empty() ? -1 : std::atol(finalReply.c_str());
    record.identity = identity;
    return record;
}
