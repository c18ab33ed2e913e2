#include "FormUpdateView.h"

#include <QComboBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include "AppShell.h"
#include "Unit1.h"

FormUpdateView::FormUpdateView(TForm1& form) : form(form) {}

bool FormUpdateView::onGuiThread() const
{
    return QThread::currentThread() == form.thread();
}

void FormUpdateView::wakeGuiThread()
{
    QMetaObject::invokeMethod(&form, "applyQueuedWorkerChanges", Qt::QueuedConnection);
}

void FormUpdateView::drawProgressPosition(int position)
{
    form.ProgressBar1->setValue(position);
}

void FormUpdateView::drawStatusText(const std::string& text)
{
    form.setStatusText(QString::fromStdString(text));
}

void FormUpdateView::showMessage(const std::string& text)
{
    appShell().showMessage(QString::fromStdString(text));
}

void FormUpdateView::drawStartEnabled()
{
    form.cmdStart->setEnabled(true);
}

void FormUpdateView::drawPortListEnabled()
{
    form.cboCOMPort->setEnabled(true);
}
