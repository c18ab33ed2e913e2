#include "FormUpdateView.h"

#include <QComboBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <condition_variable>

#include "AppShell.h"
#include "Unit1.h"

FormUpdateView::FormUpdateView(TForm1& form) : form(form) {}

void FormUpdateView::post(std::function<void()> change)
{
    if (QThread::currentThread() == thread()) {
        change();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        queuedChanges.push_back(std::move(change));
    }
    QMetaObject::invokeMethod(this, "applyQueuedChanges", Qt::QueuedConnection);
}

void FormUpdateView::applyQueuedChanges()
{
    for (;;) {
        std::function<void()> change;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            if (queuedChanges.empty())
                return;
            change = std::move(queuedChanges.front());
            queuedChanges.pop_front();
        }
        change();
    }
}

void FormUpdateView::setProgressPosition(int position)
{
    post([this, position] { form.ProgressBar1->setValue(position); });
}

void FormUpdateView::setStatusText(const std::string& text)
{
    post([this, text] { form.setStatusText(QString::fromStdString(text)); });
}

void FormUpdateView::showMessageAndWait(const std::string& text)
{
    std::mutex mutex;
    std::condition_variable closed;
    bool done = false;
    post([&] {
        appShell().showMessage(QString::fromStdString(text));
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        closed.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    closed.wait(lock, [&] { return done; });
}

void FormUpdateView::enableStart()
{
    post([this] { form.cmdStart->setEnabled(true); });
}

void FormUpdateView::enablePortList()
{
    post([this] { form.cboCOMPort->setEnabled(true); });
}
