#include "GuiThreadUpdateView.h"

#include <memory>
#include <utility>

void GuiThreadUpdateView::detach()
{
    // Workers that start from now on find no window; one already running keeps this
    // view, which from now on leads nowhere.
    if (updateView().get() == this)
        setUpdateView(nullptr);
    std::lock_guard<std::mutex> lock(mutex);
    attached = false;
    queuedChanges.clear();
    boxClosedOrDetached.notify_all();
}

void GuiThreadUpdateView::post(Change change)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!attached)
        return; // the window is gone
    if (onGuiThread()) {
        // Only the GUI thread detaches, so the window stays while the change runs.
        lock.unlock();
        change();
        return;
    }
    const bool wakeUpPending = !queuedChanges.empty();
    queuedChanges.push_back(std::move(change));
    if (!wakeUpPending)
        wakeGuiThread();
}

void GuiThreadUpdateView::applyQueuedChanges()
{
    // Takes what is queued now, so that a busy worker cannot keep the GUI thread here.
    std::deque<Change> changes;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!attached)
            return;
        changes.swap(queuedChanges);
    }
    // Only the GUI thread detaches, and a change may: then the rest go nowhere.
    for (Change& change : changes) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!attached)
                return;
        }
        change();
    }
}

void GuiThreadUpdateView::setProgressPosition(int position)
{
    post([this, position] { window.drawProgressPosition(position); });
}

void GuiThreadUpdateView::setStatusText(const std::string& text)
{
    post([this, text] { window.drawStatusText(text); });
}

void GuiThreadUpdateView::showMessageAndWait(const std::string& text)
{
    // Shared with the queued change, which may outlive this call once the window is gone.
    auto closed = std::make_shared<bool>(false);
    post([this, text, closed] {
        window.showMessage(text);
        std::lock_guard<std::mutex> lock(mutex);
        *closed = true;
        boxClosedOrDetached.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    boxClosedOrDetached.wait(lock, [&] { return *closed || !attached; });
}

void GuiThreadUpdateView::unlockStartAndPortList()
{
    post([this] { window.drawStartAndPortListEnabled(true); });
}
