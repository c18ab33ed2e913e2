/*
 * Turns each attempt into one record line and appends it to the file the user named. The file's
 * name picks the form: JSON lines for .jsonl or .json, CSV otherwise. A CSV cell first passes
 * asSpreadsheetText, so a leading formula sign is neutralized, and then csvQuoted.
 * RecordFile::open must succeed before append is called. append then writes the header only while
 * the file is still empty. It also syncs each line to disk before it returns.
 */
#include "Record.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "CalendarTime.h"
#include "FileSync.h"
#include "JsonFields.h"
#include "JsonText.h"
#include "Latin1.h"
#include "SystemKind.h"

namespace
{

bool endsWith(const std::string& text, const char* end)
{
    const std::size_t length = std::strlen(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// What a spreadsheet reads as a number, and nothing more: an optional minus, digits, and
// digits after one point ("-5", "12.5"). "+5", "1e3" or "-" are not.
bool isPlainNumber(const std::string& text)
{
    // Trace for "-12.5": the minus is skipped (at 1), digits eat "12" (at 3), the point is taken
    // (at 4), and digits eat "5" (at 5). That reaches the end, so the text is a number. "-" and
    // "1." fail, because a digits call finds none.
    std::size_t at = text.size() > 0 && text[0] == '-' ? 1 : 0;
    const auto digits = [&] {
        const std::size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        return at > first;
    };
    if (!digits())
        return false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (!digits())
            return false;
    }
    return at == text.size();
}

// A cell a spreadsheet would take for a formula (= + - @, or a tab or CR before one)
// starts with an apostrophe, which makes it text; a plain number stays a number.
std::string asSpreadsheetText(const std::string& value)
{
    const std::string formulaStarts = "=+-@\t\r";
    // "-5" keeps its minus because it is a plain number, while "-x" becomes "'-x" and "=SUM(A1)"
    // becomes "'=SUM(A1)". An empty cell is left as it is.
    if (value.empty() || formulaStarts.find(value[0]) == std::string::npos || isPlainNumber(value))
        return value;
    return "'" + value;
}

std::string csvQuoted(const std::string& value)
{
    // The value is quoted only when a comma, quote, CR or LF would otherwise split the cell or the
    // line.
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    std::string quoted = "\"";
    for (const char c : value) {
        // Each quote inside is doubled, so a"b is written as "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string csvField(const std::string& value)
{
    return csvQuoted(asSpreadsheetText(value));
}

// The phone's bytes as the terminal shows them, after the check on the first one: a tab
// that led them is still made text, though it is written as '.'.
std::string csvPhoneField(const std::string& value)
{
    // The formula check sees the raw first byte, before latin1TextShown may replace it, so a
    // leading tab still earns the apostrophe.
    return csvQuoted(latin1TextShown(asSpreadsheetText(value)));
}

std::string fixed(double value, const char* format)
{
    char text[32];
    // A double formatted with %.3f fits in 32 bytes for any seconds value an attempt could take,
    // and snprintf cuts rather than overruns.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::string recordTimeNow()
{
    std::tm local{};
    long offset = 0;
    localCalendarTime(std::time(nullptr), local, offset);
    // The offset is shown as hours and minutes of its absolute value, with the sign written
    // separately. For example, 19800 seconds is 330 minutes and is written as "+0530".
    const int minutes = static_cast<int>(std::labs(offset) / 60) % (24 * 60);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d%02d",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

std::string csvRecordHeader()
{
    return "time,port,device,outcome,exit_status,seconds,wait_seconds,bytes_sent,final_reply,"
           "identity,label,location,firmware,firmware_sha256";
}

std::string csvRecordLine(const AttemptRecord& record)
{
    return csvField(record.localTime) + "," + csvField(record.port) + "," +
           csvField(record.device) + "," + csvField(record.outcome) + "," +
           std::to_string(record.exitStatus) + "," + fixed(record.seconds, "%.3f") + "," +
           fixed(record.waitSeconds, "%.3f") + "," + std::to_string(record.bytesSent) + "," +
           (record.finalReply >= 0 ? std::to_string(record.finalReply) : std::string()) + "," +
           csvPhoneField(record.identity) + "," + csvField(record.label) + "," +
           csvField(record.location) + "," + csvField(record.firmware) + "," +
           csvField(record.firmwareSha256);
}

const char* csvLineEnd()
{
    // Only CSV uses this; JSON lines always end in a single LF.
    return thisSystem() == UsageSystem::windows ? "\r\n" : "\n";
}

std::string jsonRecordLine(const AttemptRecord& record)
{
    namespace field = json_field;
    JsonObject line;
    line[field::localTime] = record.localTime;
    line[field::port] = record.port;
    line[field::device] = record.device;
    line[field::outcome] = record.outcome;
    line[field::exitStatus] = record.exitStatus;
    line[field::seconds] = threeDecimals(record.seconds);
    line[field::waitSeconds] = threeDecimals(record.waitSeconds);
    line[field::bytesSent] = record.bytesSent;
    // The field is left out entirely when there was no final reply, mirroring the empty CSV cell.
    if (record.finalReply >= 0)
        line[field::finalReply] = record.finalReply;
    line[field::identity] = record.identity;
    line[field::label] = record.label;
    line[field::location] = record.location;
    line[field::firmware] = record.firmware;
    line[field::firmwareSha256] = record.firmwareSha256;
    return jsonLine(line);
}

RecordFile::~RecordFile()
{
    if (file_ != nullptr)
        std::fclose(file_);
}

bool RecordFile::open(const std::string& path, std::string& error)
{
    file_ = openRecordForAppend(path);
    if (file_ == nullptr) {
        error = "cannot open the record " + path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    // The form is fixed at open time from the path's ending, so every later append uses the same
    // form.
    json_ = endsWith(path, ".jsonl") || endsWith(path, ".json");
    return true;
}

bool RecordFile::append(const AttemptRecord& record, std::string& error)
{
    std::string text;
    if (json_) {
        text = jsonRecordLine(record) + "\n";
    } else {
        // Appending: the position is the file's end, so an empty file gets its header.
        std::fseek(file_, 0, SEEK_END);
        if (std::ftell(file_) == 0)
            text = csvRecordHeader() + csvLineEnd();
        text += csvRecordLine(record) + csvLineEnd();
    }
    // The line counts as recorded only once it is fully written and synced. A short write or a
    // failed sync reports the error from errno.
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || !syncToDisk(file_)) {
        error = "cannot write the record " + path_ + ": " + std::strerror(errno);
        // Clearing the stream's error lets a later append try again on the same file.
        std::clearerr(file_);
        return false;
    }
    return true;
}
