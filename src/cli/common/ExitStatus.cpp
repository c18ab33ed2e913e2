/*
 * Translates an update's outcome into the process exit status, and any status back into the word
 * that the JSON stream and the station's table show.
 */
#include "ExitStatus.h"

ExitStatus exitStatusFor(UpdateOutcome outcome)
{
    switch (outcome) {
    case UpdateOutcome::noAnswer:
        return EXIT_NO_ANSWER;
    case UpdateOutcome::connectFailed:
        return EXIT_CONNECT_FAILED;
    case UpdateOutcome::wrongRegion:
        return EXIT_WRONG_REGION;
    case UpdateOutcome::wrongVersion:
        return EXIT_WRONG_VERSION;
    case UpdateOutcome::downloadFailed:
        return EXIT_DOWNLOAD_FAILED;
    case UpdateOutcome::success:
        // Success leaves the switch, as would any value outside the enum; both end as
        // EXIT_UPDATED.
        break;
    }
    return EXIT_UPDATED;
}

const char* exitStatusName(int status)
{
    switch (status) {
    case EXIT_UPDATED:
        return "success";
    case EXIT_BAD_COMMAND_LINE:
        return "bad-command-line";
    case EXIT_FIRMWARE_FILES:
        return "firmware-files";
    case EXIT_NO_ANSWER:
        return "no-answer";
    case EXIT_CONNECT_FAILED:
        return "connect-failed";
    case EXIT_WRONG_REGION:
        return "wrong-region";
    case EXIT_WRONG_VERSION:
        return "wrong-version";
    case EXIT_DOWNLOAD_FAILED:
        return "download-failed";
    case EXIT_CANCELLED:
        return "cancelled";
    case EXIT_UPDATED_WITHOUT_LOG:
        return "updated-without-log";
    // Statuses with no case here, EXIT_SOME_PHONE_FAILED (1) among them, are all named "failed".
    default:
        return "failed";
    }
}
