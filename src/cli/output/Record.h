#pragma once

// The bench's record of every phone: one line per attempt appended to a file the user
// names, CSV with a header (the file new or empty) or JSON lines when the name ends in
// .jsonl or .json. Each line is on the disk (fsync, FlushFileBuffers) before the next
// phone starts, so a power cut loses nothing already recorded. A CSV record is opened in
// spreadsheets: no cell is read as a formula, and the phone's identity is written as the
// terminal shows it.

#include <cstdint>
#include <cstdio>
#include <string>

struct AttemptRecord {
    std::string localTime; // when the attempt ended, ISO 8601 with the zone's offset
    std::string port;      // as the user named it
    std::string device;    // the device it led to
    std::string outcome;   // the exit status's word
    int exitStatus = 0;
    double seconds = 0;     // the whole attempt, the wait for the cable and the phone included
    double waitSeconds = 0; // of those, waiting until the phone's boot ROM answered
    uint64_t bytesSent = 0; // firmware data bytes of the blocks the phone took in full
    long finalReply = -1;   // -1: no final reply
    std::string identity;   // the phone's identity text (its version), empty when unread
    // The bench's own (after the fields above, so that older files and readers go on):
    std::string label;          // the slot's label the technician gave; empty when none
    std::string location;       // where the port is plugged in; empty when unknown
    std::string firmware;       // the firmware file's name
    std::string firmwareSha256; // its SHA-256, lower-case hex; empty when unknown
};

// The local time now, as records write it.
std::string recordTimeNow();

class RecordFile
{
  public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Opens (creates) the file for appending; false with `error` set when it cannot.
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return file_ != nullptr; }
    // Appends the line and syncs it to the disk; false with `error` when it could not.
    bool append(const AttemptRecord& record, std::string& error);

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
    bool json_ = false;
};

// How a CSV line ends: CR LF on Windows (a spreadsheet and Notepad expect it), LF
// elsewhere. JSON lines end in LF everywhere.
const char* csvLineEnd();

// The line as the file's form writes it, without its line end.
std::string csvRecordHeader();
std::string csvRecordLine(const AttemptRecord& record);
std::string jsonRecordLine(const AttemptRecord& record);
