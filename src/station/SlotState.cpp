/*
 * Maps each SlotState to its script name and its English and Traditional Chinese words through one
 * table indexed by the enum's numeric value. The table's rows must therefore stay in the enum's
 * declaration order.
 */
#include "SlotState.h"

namespace
{

struct StateWords {
    const char* name;
    const char* english;
    const char* chinese;
};

const StateWords& wordsOf(SlotState state)
{
    static const StateWords table[] = {
        {"off", "Switched off", "已關閉"},
        {"stopped", "Stopped", "已停止"},
        {"cable-out", "Cable out", "傳輸線未接"},
        {"waiting-for-turn", "Waiting for its turn to write", "等待輪到寫入"},
        {"waiting-for-phone", "Waiting for the phone", "等待手機"},
        {"port-problem", "Port problem", "連接埠問題"},
        {"connecting", "Connecting", "連線中"},
        {"checking-phone", "Checking the phone", "檢查手機"},
        {"writing", "Writing", "寫入中"},
        {"updated", "Updated", "已更新"},
        {"failed", "Failed", "失敗"},
        {"stopping", "Stopping", "停止中"},
    };
    // The state is used directly as the index, so it must be one of the twelve declared values.
    return table[static_cast<int>(state)];
}

} // namespace

const char* slotStateName(SlotState state)
{
    return wordsOf(state).name;
}

const char* slotStateWords(SlotState state, int language)
{
    // Any language other than 1 gets English.
    return language == 1 ? wordsOf(state).chinese : wordsOf(state).english;
}

bool slotHasPhone(SlotState state)
{
    return state == SlotState::connecting || state == SlotState::checkingPhone ||
           state == SlotState::writing;
}
