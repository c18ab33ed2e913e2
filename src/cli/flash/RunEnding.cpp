#include "RunEnding.h"

#include <cstdio>
#include <cstdlib>

#include "CliText.h"
#include "ExitStatus.h"
#include "Multilang.h"
#include "ProgramSettings.h"
#include "WireTrace.h"
#include "connect.h"
#include "download.h"
#include "image.h"
#include "port_lock.h"
#include "serial_platform.h"

void RunEnding::recordInto(RecordFile& file)
{
    std::lock_guard<std::mutex> hold(recordLock_);
    record_ = &file;
}

void RunEnding::setRecordedPort(const std::string& port)
{
    std::lock_guard<std::mutex> hold(recordLock_);
    recordedPort_ = port;
}

int RunEnding::end(int status, const std::string& text, const OutcomeFacts& facts)
{
    endingStatus_.store(status);
    std::lock_guard<std::mutex> hold(lock_);
    ended_ = true;
    console_.reportOutcome(status, text, facts);
    writeRecord();
    flushWireTrace();
    return status;
}

void RunEnding::stopRequested()
{
    std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
    // Once the phone's final reply is in, the phone is updated: the outcome stands and the
    // log line is written whole (the worker records the reply before it writes the line).
    // Once the outcome is decided, the process is about to end with its status.
    if (!hold.owns_lock() || ended_ || final_reply_value.load() >= 0 ||
        endingStatus_.load() >= 0) {
        if (hold.owns_lock())
            hold.unlock();
        if (requestsInTheEnding_.fetch_add(1) > 0)
            endTheEndingNow();
        if (endingStatus_.load() < 0)
            console_.reportNote(cliText(CliWord::endingAfterUpdate, Language));
        return;
    }
    // As the window's Exit: stop the attempt and end the process, which releases the
    // port. A download that is asked to stop writes no log line.
    port_deactivate(PortName);
    close_connection();
    const CliOutcome cancelled = console_.downloadStarted() ? CliOutcome::cancelledWhileWriting
                                                            : CliOutcome::cancelledBeforeWriting;
    endNowWith(EXIT_CANCELLED, outcomeWords(cancelled, Language), {});
}

void RunEnding::endTheEndingNow()
{
    // When the outcome is being written (a record or a terminal that hangs), with its
    // status; when the phone's log line is (a log on a FIFO or a stale network share), as
    // an updated phone whose line is missing.
    std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
    const int decided = endingStatus_.load();
    if (!hold.owns_lock() || ended_ || decided >= 0)
        std::_Exit(decided >= 0 ? decided : EXIT_UPDATED_WITHOUT_LOG);
    OutcomeFacts facts;
    facts.logWritten = false;
    endNowWith(EXIT_UPDATED_WITHOUT_LOG, logNotWrittenWords("", Language), facts);
}

void RunEnding::endNowWith(int status, const std::string& text, const OutcomeFacts& facts)
{
    endingStatus_.store(status);
    console_.reportOutcome(status, text, facts);
    port_lock_release(); // a running download still has the port until the process ends
    writeRecord();
    flushWireTrace();
    std::_Exit(status);
}

void RunEnding::writeRecord()
{
    RecordFile* record = nullptr;
    std::string port;
    {
        std::lock_guard<std::mutex> hold(recordLock_);
        record = record_;
        port = recordedPort_;
    }
    if (record == nullptr)
        return;
    std::string problem;
    if (!record->append(console_.record(port), problem))
        std::fprintf(stderr, "q7n4-flash: %s\n", problem.c_str());
}
