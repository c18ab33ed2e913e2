#include "AttemptWarnings.h"

#include <atomic>

#include "UpdateView.h"

namespace
{

constexpr int WARNING_COUNT = 4;
std::atomic<bool> said[WARNING_COUNT] = {};

} // namespace

const char* attemptWarningName(AttemptWarning warning)
{
    switch (warning) {
    case AttemptWarning::sleepNotHeldOff:
        return "sleep_not_held_off";
    case AttemptWarning::lidNotHeldOff:
        return "lid_not_held_off";
    case AttemptWarning::portLockOnlyWhileOpen:
        return "port_lock_only_while_open";
    case AttemptWarning::portLockThisSessionOnly:
        return "port_lock_this_session_only";
    }
    return "";
}

const char* attemptWarningText(AttemptWarning warning, int language)
{
    const bool chinese = language == 1;
    switch (warning) {
    case AttemptWarning::sleepNotHeldOff:
        return chinese ? "警告: 無法防止電腦進入睡眠, 更新結束前請勿讓電腦睡眠"
                       : "warning: sleep could not be held off; keep the computer awake until "
                         "the update ends";
    case AttemptWarning::lidNotHeldOff:
        return chinese ? "警告: 闔上螢幕或按下睡眠鍵仍會使電腦睡眠, 更新結束前請勿闔上螢幕"
                       : "warning: closing the lid or pressing the suspend key still puts the "
                         "computer to sleep; keep the lid open until the update ends";
    case AttemptWarning::portLockOnlyWhileOpen:
        return chinese ? "警告: 無法寫入連接埠鎖定資料夾, 其他程式僅在連接埠開啟時被擋住"
                       : "warning: the lock folder cannot be written; other programs are kept "
                         "off the port only while it is open";
    case AttemptWarning::portLockThisSessionOnly:
        return chinese ? "警告: 系統拒絕全機的連接埠鎖定, 其他工作階段的程式不會被擋住"
                       : "warning: the system refused a machine-wide port lock; programs in "
                         "other sessions are not kept off the port";
    }
    return "";
}

void warnOnce(UpdateView& view, AttemptWarning warning)
{
    if (!said[static_cast<int>(warning)].exchange(true))
        view.warn(warning);
}
