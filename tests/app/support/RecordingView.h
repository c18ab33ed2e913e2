#pragma once

// An UpdateView that records every change an update attempt asks of the window, as
// lines such as "bar 0", "status 更新完成", "box Wrong Version", "enable Start and PortList".

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

#include "UpdateView.h"

class RecordingView final : public UpdateView
{
  public:
    // Registered without ownership: the test keeps it alive while the worker runs.
    RecordingView()
    {
        setUpdateView(std::shared_ptr<UpdateView>(this, [](UpdateView*) {}));
    }
    ~RecordingView() override { setUpdateView(nullptr); }
    RecordingView(const RecordingView&) = delete;
    RecordingView& operator=(const RecordingView&) = delete;

    void setProgressPosition(int position) override { record(QString("bar %1").arg(position)); }
    void setStatusText(const std::string& text) override
    {
        record("status " + QString::fromStdString(text));
    }
    void showMessageAndWait(const std::string& text) override
    {
        record("box " + QString::fromStdString(text));
    }
    void unlockStartAndPortList() override { record("enable Start and PortList"); }

    QStringList changes() const
    {
        QMutexLocker lock(&mutex);
        return recorded;
    }
    void clear()
    {
        QMutexLocker lock(&mutex);
        recorded.clear();
    }

  private:
    void record(const QString& change)
    {
        QMutexLocker lock(&mutex);
        recorded << change;
    }

    mutable QMutex mutex;
    QStringList recorded;
};
