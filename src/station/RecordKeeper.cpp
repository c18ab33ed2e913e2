/*
 * Queues attempt records and appends them to the record file, one open and one write per retry.
 * add queues a record and calls retry. retry opens the file, puts a CSV header into an empty file,
 * writes every waiting line and syncs. It empties the queue only when the write, the sync and the
 * close all succeed. The format, JSON lines or CSV, is fixed at construction from the path's
 * ending.
 */
#include "RecordKeeper.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "FileSync.h"

namespace
{

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

// json_ is initialised after path_ because members follow declaration order, so it tests the
// moved-into path_ rather than the moved-from argument.
RecordKeeper::RecordKeeper(std::string path)
    : path_(std::move(path)), json_(endsWith(path_, ".jsonl") || endsWith(path_, ".json"))
{
}

bool RecordKeeper::add(const AttemptRecord& record)
{
    waiting_.push_back(record);
    return retry();
}

bool RecordKeeper::retry()
{
    if (waiting_.empty())
        return true;
    std::FILE* file = openRecordForAppend(path_);
    if (file == nullptr) {
        problem_ = "cannot open the record " + path_ + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    // Appending: the position is the file's end, so an empty file gets its header.
    std::fseek(file, 0, SEEK_END);
    // Only CSV gets a header, and only when the file is empty before this write; JSON lines have
    // none.
    if (!json_ && std::ftell(file) == 0)
        text = csvRecordHeader() + csvLineEnd();
    for (const AttemptRecord& record : waiting_)
        text += json_ ? jsonRecordLine(record) + "\n" : csvRecordLine(record) + csvLineEnd();
    const bool written =
        std::fwrite(text.data(), 1, text.size(), file) == text.size() && syncToDisk(file);
    // errno is saved before fclose, which may change it.
    const int error = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        // Some of it may be in the file now; all of it is written again rather than any
        // line lost.
        problem_ = "cannot write the record " + path_ + ": " + std::strerror(written ? errno : error);
        return false;
    }
    waiting_.clear();
    problem_.clear();
    return true;
}

std::vector<std::string> RecordKeeper::waitingLines() const
{
    std::vector<std::string> lines;
    for (const AttemptRecord& record : waiting_)
        lines.push_back(json_ ? jsonRecordLine(record) : csvRecordLine(record));
    return lines;
}

// Records taken from `other` go after this keeper's own waiting ones, in their order, and `other`
// is left with none.
void RecordKeeper::takeWaiting(RecordKeeper& other)
{
    for (AttemptRecord& record : other.waiting_)
        waiting_.push_back(std::move(record));
    other.waiting_.clear();
}
