/*
 * Reports whether the caller is on the window's thread, and wakes that thread by queuing an
 * applyQueuedWorkerChanges call.
 */
#include "FormUpdateView.h"

#include <QMetaObject>
#include <QThread>

#include "Unit1.h"

FormUpdateView::FormUpdateView(TForm1& form) : GuiThreadUpdateView(form), form(form) {}

bool FormUpdateView::onGuiThread() const
{
    return QThread::currentThread() == form.thread();
}

void FormUpdateView::wakeGuiThread()
{
    QMetaObject::invokeMethod(&form, "applyQueuedWorkerChanges", Qt::QueuedConnection);
}
