/*
 * Maps each way an update attempt can end to the text for the status line. Chinese gets a separate
 * message for each failure. English only tells a connect that never answered apart from every
 * other failure. The texts come either from the string literals here or from Multilang's slots for
 * language 0 or 1.
 */
#include "Outcomes.h"

#include "Multilang.h"

namespace
{

const char* chineseOutcomeText(UpdateOutcome outcome)
{
    // Only downloadFailed and success reuse table texts. The other four outcomes have texts of
    // their own, which the slot table lacks.
    switch (outcome) {
    case UpdateOutcome::noAnswer:
        return "連線失敗,請重新執行";
    case UpdateOutcome::connectFailed:
        return "連線失敗,請檢查com port重新執行";
    case UpdateOutcome::wrongRegion:
        return "手機國別錯誤,請檢查手機韌體版本並拔開手機電池重新執行";
    case UpdateOutcome::wrongVersion:
        return "手機版本錯誤,請檢查手機韌體版本並拔開手機電池重新執行";
    case UpdateOutcome::downloadFailed:
        return langSlotText(UPDATE_FAIL, 1);
    case UpdateOutcome::success:
        break;
    }
    // Reached for success, and also for any value outside the enumerators, because the switch has
    // no default.
    return langSlotText(UPDATE_SUCCESS, 1);
}

// English tells only whether the connect answered: every other failure is "Update Fail".
const char* englishOutcomeText(UpdateOutcome outcome)
{
    switch (outcome) {
    case UpdateOutcome::noAnswer:
        return "Connect Fail"; // without the full stop of the table's "Connect Fail."
    case UpdateOutcome::success:
        return langSlotText(UPDATE_SUCCESS, 0);
    default:
        return langSlotText(UPDATE_FAIL, 0);
    }
}

} // namespace

const char* outcomeStatusText(UpdateOutcome outcome, int language)
{
    switch (language) {
    case 0:
        return englishOutcomeText(outcome);
    case 1:
        return chineseOutcomeText(outcome);
    default:
        return nullptr;
    }
}

// Always returns the English slot 14, whatever Language holds.
const char* wrongVersionBoxText()
{
    return langSlotText(WRONG_VERSION, 0);
}
