/*
 * Turns the engine's progress values into a bar position and a status text for the current update
 * view. Values it does not recognise change nothing.
 */
#include "ReportProgress.h"

#include "Multilang.h"
#include "UpdateView.h"
#include "progress_values.h"

int progressPosition(int32_t value)
{
    if (value == PROGRESS_CONNECT_STARTED)
        return 0;
    if (value >= PROGRESS_FIRST_BLOCK && value <= PROGRESS_LAST_BLOCK)
        return (value - PROGRESS_FIRST_BLOCK) * 100 / 256;
    if (value == PROGRESS_DONE)
        return 100;
    return -1;
}

void ReportProgress(int32_t value)
{
    const int position = progressPosition(value);
    if (position < 0)
        return;
    const std::shared_ptr<UpdateView> view = updateView();
    view->progressReported(value);
    const LangSlot slot = value == PROGRESS_CONNECT_STARTED ? TURN_ON_PHONE
                          : value == PROGRESS_DONE          ? UPDATE_SUCCESS
                                                            : UPDATING;
    view->setProgressPosition(position);
    // This is null when Language is neither 0 nor 1. The status text is then left unchanged, while
    // the bar still moves.
    if (const char* text = langSlotText(slot, Language))
        view->setStatusText(text);
}
