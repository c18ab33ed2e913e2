#pragma once

// The bench's record file, which a spreadsheet may hold open: each line is appended with
// the file opened only for that moment, so another program can open it in between. A
// line that cannot be appended waits, in order, and goes in front of the next one; none
// is lost while the program runs.

#include <deque>
#include <string>
#include <vector>

#include "Record.h"

class RecordKeeper
{
  public:
    // CSV with a header, or JSON lines when the name ends in .jsonl or .json.
    explicit RecordKeeper(std::string path);

    // Appends the attempt's line after any that wait; false when they all still wait.
    bool add(const AttemptRecord& record);
    // Takes over the lines still waiting in `other` (a record moved to another file).
    void takeWaiting(RecordKeeper& other);
    // Tries the waiting lines again; true when none waits any more.
    bool retry();

    const std::string& path() const { return path_; }
    int linesWaiting() const { return static_cast<int>(waiting_.size()); }
    // Why the last attempt to write failed; empty once every line is in the file.
    const std::string& problem() const { return problem_; }
    // The waiting lines as the file would hold them, without their line ends.
    std::vector<std::string> waitingLines() const;

  private:
    std::string path_;
    bool json_;
    std::deque<AttemptRecord> waiting_;
    std::string problem_;
};
