/*
 * Turns the serial layer's last recorded failure into a readable line for the terminal and into
 * the error fields of the JSON outcome.
 */
#include "FailureLines.h"

#include <cstring>

#include "ExitStatus.h"
#include "JsonFields.h"
#include "serial_failure.h"

std::string failureLine(int exitStatus, const std::string& outcomeText)
{
    const serial_failure failure = serial_last_failure();
    // A port that another program holds: the outcome's text says so, and by whom.
    if (failure.call == nullptr || exitStatus == EXIT_UPDATED || exitStatus == EXIT_CANCELLED ||
        std::strcmp(failure.call, "lock") == 0 ||
        outcomeText.find(serial_failure_name(failure)) != std::string::npos)
        return {};
    return std::string(failure.call) + ": " + serial_failure_name(failure) + " (" +
           serial_failure_text(failure) + ")";
}

// Unlike failureLine, this ignores the outcome text and still adds the fields after a cancel or a
// lock failure. Only an update, or no failed call, leaves them out.
void addFailureFields(JsonObject& outcome, int exitStatus)
{
    const serial_failure failure = serial_last_failure();
    if (exitStatus == EXIT_UPDATED || failure.call == nullptr)
        return;
    outcome[json_field::errorName] = serial_failure_name(failure);
    outcome[json_field::errorCall] = failure.call;
    outcome[json_field::errorCode] = failure.code;
    outcome[json_field::errorText] = serial_failure_text(failure);
}
