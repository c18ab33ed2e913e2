/*
 * Lets the update worker tell whether it runs on the window's thread, and wake that thread with a
 * posted message.
 */
#include "WindowUpdateView.h"

#include "Unit1.h"

WindowUpdateView::WindowUpdateView(TForm1& form)
    : GuiThreadUpdateView(form), guiThread(GetCurrentThreadId()), form(form)
{
}

bool WindowUpdateView::onGuiThread() const
{
    return GetCurrentThreadId() == guiThread;
}

void WindowUpdateView::wakeGuiThread()
{
    PostMessageW(form.handle, WM_APPLY_QUEUED_CHANGES, 0, 0);
}
