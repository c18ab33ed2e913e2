#include "WindowUpdateView.h"

#include "AppMessages.h"
#include "Unit1.h"

WindowUpdateView::WindowUpdateView(TForm1& form) : guiThread(GetCurrentThreadId()), form(&form) {}

void WindowUpdateView::detach()
{
    std::lock_guard<std::mutex> lock(mutex);
    form = nullptr;
    queuedChanges.clear();
    boxClosedOrDetached.notify_all();
}

void WindowUpdateView::post(Change change)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (form == nullptr)
        return; // the window is gone
    if (GetCurrentThreadId() == guiThread) {
        // Only the GUI thread destroys the window, so it stays while the change runs.
        TForm1& window = *form;
        lock.unlock();
        change(window);
        return;
    }
    const bool wakeUpPending = !queuedChanges.empty();
    queuedChanges.push_back(std::move(change));
    if (!wakeUpPending)
        PostMessageW(form->handle, WM_APPLY_QUEUED_CHANGES, 0, 0);
}

void WindowUpdateView::applyQueuedChanges()
{
    // Takes what is queued now, so that a busy worker cannot keep the GUI thread here.
    std::deque<Change> changes;
    TForm1* window = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        changes.swap(queuedChanges);
        window = form;
    }
    // Only the GUI thread detaches, so the window stays for all of them.
    if (window != nullptr)
        for (Change& change : changes)
            change(*window);
}

void WindowUpdateView::setProgressPosition(int position)
{
    post([position](TForm1& window) { window.setProgressPosition(position); });
}

void WindowUpdateView::setStatusText(const std::string& text)
{
    post([text](TForm1& window) { window.setStatusText(text); });
}

void WindowUpdateView::showMessageAndWait(const std::string& text)
{
    // Shared with the queued change, which may outlive this call once the window is gone.
    auto closed = std::make_shared<bool>(false);
    post([this, text, closed](TForm1&) {
        showMessage(text);
        std::lock_guard<std::mutex> lock(mutex);
        *closed = true;
        boxClosedOrDetached.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    boxClosedOrDetached.wait(lock, [&] { return *closed || form == nullptr; });
}

void WindowUpdateView::enableStart()
{
    post([](TForm1& window) { EnableWindow(window.cmdStart, TRUE); });
}

void WindowUpdateView::enablePortList()
{
    post([](TForm1& window) { EnableWindow(window.cboCOMPort, TRUE); });
}
