/*
 * Refuses session end and keeps a shutdown-block reason registered only while
 * sessionEndWouldBreakUpdate holds. registerReason calls create or destroy only when the wanted
 * state differs from reasonRegistered, through a replaceable table.
 */
#include "SessionEndGuard.h"

#include "KeepAwake.h"
#include "Multilang.h"
#include "WideText.h"

namespace
{

bool reasonRegistered = false;        // GUI thread only
ShutdownBlockReasonCalls reasonCalls; // set before the window exists

void registerReason(HWND window, bool wanted)
{
    if (wanted == reasonRegistered)
        return;
    if (wanted)
        reasonRegistered = reasonCalls.create(window, widen(keepAwakeReason(Language)).c_str());
    else
        reasonRegistered = !reasonCalls.destroy(window);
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

void setShutdownBlockReasonCalls(const ShutdownBlockReasonCalls& calls)
{
    reasonCalls = calls;
}
