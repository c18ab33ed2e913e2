/*
 * Copies an outcome report's figures into an attempt record, stamped with the local time of the
 * call.
 */
#include "OutcomeRecord.h"

#include "ExitStatus.h"

AttemptRecord outcomeRecord(const OutcomeReport& report, const std::string& identity)
{
    AttemptRecord record;
    record.localTime = recordTimeNow();
    record.device = report.device;
    // The same exit-status name that the JSON outcome line carries.
    record.outcome = exitStatusName(report.exitStatus);
    record.exitStatus = report.exitStatus;
    record.seconds = report.seconds;
    record.waitSeconds = report.waitSeconds;
    record.bytesSent = report.bytesSent;
    record.finalReply = report.finalReply;
    record.identity = identity;
    return record;
}
