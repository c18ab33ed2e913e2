#pragma once

// The window's side of an update attempt: every change the worker asks for is queued
// and carried out on the GUI thread, in the order the worker made them; the worker
// never touches a widget itself. The changes wait in a queue of our own behind a
// std::mutex, and a queued call only wakes the GUI thread to take them, so the
// hand-over is one that the thread sanitizer can follow.

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

#include "UpdateView.h"

class TForm1;

class FormUpdateView : public QObject, public UpdateView
{
    Q_OBJECT

  public:
    explicit FormUpdateView(TForm1& form);

    void setProgressPosition(int position) override;
    void setStatusText(const std::string& text) override;
    void showMessageAndWait(const std::string& text) override;
    void enableStart() override;
    void enablePortList() override;

  private slots:
    // On the GUI thread: carries out every queued change, oldest first.
    void applyQueuedChanges();

  private:
    // Runs the change on the GUI thread: at once when called there, else queued.
    void post(std::function<void()> change);

    TForm1& form;
    std::mutex queueMutex;
    std::deque<std::function<void()>> queuedChanges;
};
