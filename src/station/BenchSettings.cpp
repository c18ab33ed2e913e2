/*
 * Reads and writes the bench settings as line-based text. parseBenchSettings walks the lines and
 * remembers the last section header. It fills each slot's label and switch from "[slot KEY]"
 * sections and the write limit from "[bench]", and skips every other line. benchSettingsText
 * writes the write limit and only those slots that differ from the defaults. readBenchSettings
 * loads the whole file before it parses; writeBenchSettings hands the generated text to
 * replaceFileWith.
 */
#include "BenchSettings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "FileReplace.h"
#include "utf8_file.h"

namespace
{

// Strips spaces, tabs and carriage returns from both ends, so CRLF files parse like LF ones; an
// all-blank line becomes empty.
std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

constexpr char SLOT_SECTION[] = "slot ";

} // namespace

BenchSettings parseBenchSettings(const std::string& text)
{
    BenchSettings settings;
    std::istringstream lines(text);
    std::string line;
    std::string section;
    while (std::getline(lines, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // The section runs to the last ']': "[slot a]b]" gives "slot a]b". A header with no
            // ']' clears the section, so the lines after it set nothing until the next header.
            const std::size_t end = line.rfind(']');
            section = end == std::string::npos ? std::string() : trimmed(line.substr(1, end - 1));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        // rfind from position 0 only tests for the "slot " prefix. Two sections with the same key
        // merge, and a later line for the same name wins.
        if (section.rfind(SLOT_SECTION, 0) == 0) {
            const std::string key = trimmed(section.substr(std::strlen(SLOT_SECTION)));
            if (key.empty())
                continue;
            if (name == "label")
                settings.slots[key].label = value;
            else if (name == "enabled")
                settings.slots[key].enabled = value != "no";
        } else if (section == "bench" && name == "write-limit") {
            // Text that is not a number gives 0 from atoi, and a negative number is raised to 0;
            // either one means no limit.
            settings.writeLimit = std::max(0, std::atoi(value.c_str()));
        }
    }
    return settings;
}

std::string benchSettingsText(const BenchSettings& settings)
{
    // The write limit is always written, 0 included.
    std::string text = "# q7n4 bench: a [slot ...] section per cable socket, named by its "
                       "location\n[bench]\nwrite-limit = " +
                       std::to_string(settings.writeLimit) + "\n";
    for (const auto& [key, slot] : settings.slots) {
        // A slot with no label that is still enabled reads back as the defaults, so leaving it out
        // changes nothing when the file is parsed again.
        if (slot.label.empty() && slot.enabled)
            continue; // nothing to keep
        text += "\n[" + std::string(SLOT_SECTION) + key + "]\n";
        if (!slot.label.empty())
            text += "label = " + slot.label + "\n";
        if (!slot.enabled)
            text += "enabled = no\n";
    }
    return text;
}

bool readBenchSettings(const std::string& path, BenchSettings& settings, std::string& problem)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(open_utf8_file(path.c_str(), "rb"),
                                                               std::fclose);
    if (!file) {
        // A failed open with ENOENT counts as success and leaves settings exactly as the caller
        // passed them.
        if (errno == ENOENT)
            return true;
        problem = "cannot read the settings " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buffer[4096];
    std::size_t got;
    // fread returning 0 ends the loop, at the end of the file or on a read error alike; whatever
    // was read up to then is parsed.
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        text.append(buffer, got);
    // Every field of settings is replaced by the parsed result.
    settings = parseBenchSettings(text);
    return true;
}

bool writeBenchSettings(const std::string& path, const BenchSettings& settings,
                        std::string& problem)
{
    return replaceFileWith(path, benchSettingsText(settings), problem);
}
