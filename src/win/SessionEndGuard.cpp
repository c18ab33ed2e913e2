#include "SessionEndGuard.h"

#include "KeepAwake.h"
#include "Multilang.h"
#include "WideText.h"

namespace
{

bool reasonRegistered = false; // GUI thread only

void registerReason(HWND window, bool wanted)
{
    if (wanted == reasonRegistered)
        return;
    if (wanted)
        reasonRegistered =
            ShutdownBlockReasonCreate(window, widen(keepAwakeReason(Language)).c_str());
    else
        reasonRegistered = !ShutdownBlockReasonDestroy(window);
}

} // namespace

LRESULT answerSessionEndQuery(HWND window)
{
    const bool refuse = sessionEndWouldBreakUpdate();
    registerReason(window, refuse);
    return refuse ? FALSE : TRUE;
}

void keepShutdownBlockReasonInStep(HWND window)
{
    registerReason(window, sessionEndWouldBreakUpdate());
}
