/*
 * Holds one station phone's latest state, fed line by line from its flasher's output, and renders
 * it as a fixed-width status row. take parses each line as a flat JSON object and, by its "event",
 * updates the stage and text, the block progress or the last message; statusLine only reads those
 * fields.
 */
#include "StationPhone.h"

#include <cstdio>
#include <cstdlib>

#include "JsonLine.h"

namespace
{
// A missing key gives an empty string, so atoi and atof below read 0 and absent text fields blank
// what was shown before.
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
        // Lines that do not parse as JSON are kept whole as the last message; empty ones change
        // nothing.
        if (!line.empty())
            lastMessage = line;
        return;
    }
    const std::string event = field(fields, "event");
    if (event == "stage") {
        stage = field(fields, "stage");
        text = field(fields, "text");
    } else if (event == "block") {
        block = std::atoi(field(fields, "block").c_str());
        blocks = std::atoi(field(fields, "blocks").c_str());
        bytesPerSecond = std::atof(field(fields, "bytes_per_second").c_str());
    } else if (event == "outcome") {
        stage = field(fields, "outcome");
        text = field(fields, "text");
        finalReply = field(fields, "final_reply");
    } else if (event == "message" || event == "warning") {
        lastMessage = field(fields, "text");
    }
}

std::string StationPhone::statusLine() const
{
    char progress[64] = "";
    if (blocks > 0)
        std::snprintf(progress, sizeof progress, "%d/%d %.0f KiB/s", block, blocks,
                      bytesPerSecond / 1024.0);
    char line[512];
    std::snprintf(line, sizeof line, "%-20s %-12s %-22s %s", port.c_str(), stage.c_str(),
                  progress, text.c_str());
    return line;
}
