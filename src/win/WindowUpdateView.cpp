#include "WindowUpdateView.h"

#include "AppMessages.h"
#include "Unit1.h"

WindowUpdateView::WindowUpdateView(TForm1& form) : guiThread(GetCurrentThreadId()), form(form) {}

bool WindowUpdateView::onGuiThread() const
{
    return GetCurrentThreadId() == guiThread;
}

void WindowUpdateView::wakeGuiThread()
{
    PostMessageW(form.handle, WM_APPLY_QUEUED_CHANGES, 0, 0);
}

void WindowUpdateView::drawProgressPosition(int position)
{
    form.setProgressPosition(position);
}

void WindowUpdateView::drawStatusText(const std::string& text)
{
    form.setStatusText(text);
}

void WindowUpdateView::showMessage(const std::string& text)
{
    ::showMessage(text);
}

void WindowUpdateView::drawStartEnabled()
{
    EnableWindow(form.cmdStart, TRUE);
}

void WindowUpdateView::drawPortListEnabled()
{
    EnableWindow(form.cboCOMPort, TRUE);
}
