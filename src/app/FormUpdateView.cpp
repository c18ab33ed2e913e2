#include "FormUpdateView.h"

#include <QComboBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include "AppShell.h"
#include "Unit1.h"

FormUpdateView::FormUpdateView(TForm1& form) : form(&form) {}

void FormUpdateView::detach()
{
    std::lock_guard<std::mutex> lock(mutex);
    form = nullptr;
    queuedChanges.clear();
    boxClosedOrDetached.notify_all();
}

void FormUpdateView::post(Change change)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (form == nullptr)
        return; // the window is gone
    if (QThread::currentThread() == form->thread()) {
        // Only the GUI thread destroys the window, so it stays while the change runs.
        TForm1& window = *form;
        lock.unlock();
        change(window);
        return;
    }
    const bool wakeUpPending = !queuedChanges.empty();
    queuedChanges.push_back(std::move(change));
    if (wakeUpPending)
        return;
    // The window is the wake-up's context: if it is destroyed first, Qt drops the call.
    QMetaObject::invokeMethod(
        form, [bridge = shared_from_this()] { bridge->applyQueuedChanges(); },
        Qt::QueuedConnection);
}

void FormUpdateView::applyQueuedChanges()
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

void FormUpdateView::setProgressPosition(int position)
{
    post([position](TForm1& window) { window.ProgressBar1->setValue(position); });
}

void FormUpdateView::setStatusText(const std::string& text)
{
    post([text](TForm1& window) { window.setStatusText(QString::fromStdString(text)); });
}

void FormUpdateView::showMessageAndWait(const std::string& text)
{
    // Shared with the queued change, which may outlive this call once the window is gone.
    auto closed = std::make_shared<bool>(false);
    post([this, text, closed](TForm1&) {
        appShell().showMessage(QString::fromStdString(text));
        std::lock_guard<std::mutex> lock(mutex);
        *closed = true;
        boxClosedOrDetached.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    boxClosedOrDetached.wait(lock, [&] { return *closed || form == nullptr; });
}

void FormUpdateView::enableStart()
{
    post([](TForm1& window) { window.cmdStart->setEnabled(true); });
}

void FormUpdateView::enablePortList()
{
    post([](TForm1& window) { window.cboCOMPort->setEnabled(true); });
}
