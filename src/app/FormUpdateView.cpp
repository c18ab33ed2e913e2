#include "FormUpdateView.h"

#include <QComboBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include "AppShell.h"
#include "Unit1.h"

FormUpdateView::FormUpdateView(TForm1& form) : form(form) {}

void FormUpdateView::post(std::function<void()> change)
{
    if (QThread::currentThread() == form.thread())
        change();
    else
        QMetaObject::invokeMethod(&form, std::move(change), Qt::QueuedConnection);
}

void FormUpdateView::setProgressPosition(int position)
{
    post([this, position] { form.ProgressBar1->setValue(position); });
}

void FormUpdateView::setStatusText(const std::string& text)
{
    const QString status = QString::fromStdString(text);
    post([this, status] { form.setStatusText(status); });
}

void FormUpdateView::showMessageAndWait(const std::string& text)
{
    const QString message = QString::fromStdString(text);
    const auto show = [message] { appShell().showMessage(message); };
    if (QThread::currentThread() == form.thread())
        show();
    else
        QMetaObject::invokeMethod(&form, show, Qt::BlockingQueuedConnection);
}

void FormUpdateView::enableStart()
{
    post([this] { form.cmdStart->setEnabled(true); });
}

void FormUpdateView::enablePortList()
{
    post([this] { form.cboCOMPort->setEnabled(true); });
}
