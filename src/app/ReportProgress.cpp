/*
 * Maps the engine's progress codes to a bar position and a status text: 0 means connecting, 1 to
 * 256 are the update steps, and 257 is done. Any other value changes nothing.
 */
#include "ReportProgress.h"

#include "UpdateView.h"

namespace {
constexpr int32_t CONNECT_STARTED = 0;
constexpr int32_t FIRST_BLOCK = 1;
constexpr int32_t LAST_BLOCK = 256;
constexpr int32_t PHASE_DONE = 257;
} // namespace

int progressPosition(int32_t value)
{
    if (value == CONNECT_STARTED)
        return 0;
    if (value >= FIRST_BLOCK && value <= LAST_BLOCK)
        return (value - 1) * 100 / 256;
    if (value == PHASE_DONE)
        return 100;
    return -1;
}

void ReportProgress(int32_t value)
{
    const int position = progressPosition(value);
    if (position < 0)
        return;
    const std::shared_ptr<UpdateView> view = updateView();

    const char* text = nullptr;
    if (value == CONNECT_STARTED)
        text = chooseText("Please Turn on Phone.", "請開啟手機電源");
    else if (value == PHASE_DONE)
        text = chooseText("Update Success", "更新完成");
    else
        text = chooseText("Start Updating, please wait", "更新執行中, 請稍待");

    view->setProgressPosition(position);
    // A null text still moves the bar but leaves the status text unchanged.
    if (text)
        view->setStatusText(text);
}
