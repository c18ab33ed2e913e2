#pragma once

// How one q7n4-flash run ends, in one place. Two threads may end it: the worker with the
// attempt's outcome, and the signal thread with a stop request (Ctrl-C, SIGTERM, a
// station's request). Whichever comes first writes the last line, the record and the
// trace; the other either waits for the process's end or hurries it.
//
// A stop request never waits for the lock: the worker holds it while it writes the
// outcome, which may hang (a record or a terminal that hangs), and the next request must
// still be taken. Once the phone's final reply is in, the phone is updated: a first
// request lets the ending go on (the log line is written whole), a second one ends the
// process at once.

#include <atomic>
#include <mutex>
#include <string>

#include "ConsoleView.h"
#include "Record.h"

class RunEnding
{
  public:
    explicit RunEnding(ConsoleView& console) : console_(console) {}
    RunEnding(const RunEnding&) = delete;
    RunEnding& operator=(const RunEnding&) = delete;

    ConsoleView& console() const { return console_; }

    // --record: the file, once it is open.
    void recordInto(RecordFile& file);
    // The port as the record names it, once the worker knows it.
    void setRecordedPort(const std::string& port);

    // The worker's ending: the outcome, the record and the trace; returns `status`.
    int end(int status, const std::string& text, const OutcomeFacts& facts = {});

    // A stop request, on the signal thread: ends the process (status 9, or 10 for a
    // second request in an updated phone's ending), or returns to let the ending go on.
    void stopRequested();

  private:
    // The record line, once the outcome is out (lock_ held); one that cannot be written is
    // said on standard error and leaves the exit status as it is.
    void writeRecord();
    // The last line of a run that ends now, by a stop request that holds lock_.
    [[noreturn]] void endNowWith(int status, const std::string& text, const OutcomeFacts& facts);
    // A second request in the ending: the process ends now.
    [[noreturn]] void endTheEndingNow();

    ConsoleView& console_;

    // Held while the run's last line is written, and by nothing else: a request that finds
    // it taken knows that an ending is under way. The worker setting the record's port
    // must not look like one, or the request would be swallowed and the run go on.
    std::mutex lock_;
    bool ended_ = false; // under lock_: the worker's outcome is out

    std::mutex recordLock_;        // held only to set or copy these two
    RecordFile* record_ = nullptr; // under recordLock_
    std::string recordedPort_;     // under recordLock_

    // The status the run ends with, set before its outcome is written (by the worker or
    // a stop request): a further request while that write hangs ends the process with it,
    // without waiting for lock_.
    std::atomic<int> endingStatus_{-1};
    // Requests that came once the phone was updated or the run's outcome was decided.
    std::atomic<int> requestsInTheEnding_{0};
};
