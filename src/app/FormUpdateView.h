#pragma once

// The window's side of an update attempt: every change the worker asks for is queued
// and carried out on the GUI thread, in the order the worker made them; the worker
// never touches a widget itself. The changes wait in a queue of our own behind a
// std::mutex, and a queued call only wakes the GUI thread to take them, so the
// hand-over is one that the thread sanitizer can follow.
//
// The bridge outlives its window: the worker holds it by shared_ptr while it calls it,
// and the window detaches it when it closes (or the program exits). From then on every
// change is dropped and a waiting message box returns, so a worker that is still
// running never reaches a window that is gone.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "UpdateView.h"

class TForm1;

class FormUpdateView final : public UpdateView, public std::enable_shared_from_this<FormUpdateView>
{
  public:
    explicit FormUpdateView(TForm1& form);

    void setProgressPosition(int position) override;
    void setStatusText(const std::string& text) override;
    void showMessageAndWait(const std::string& text) override;
    void enableStart() override;
    void enablePortList() override;

    // On the GUI thread, before the window goes away: no change reaches it afterwards.
    void detach();

  private:
    using Change = std::function<void(TForm1&)>;

    // Runs the change on the GUI thread: at once when called there, else queued.
    void post(Change change);
    // On the GUI thread: carries out the queued changes, oldest first.
    void applyQueuedChanges();

    std::mutex mutex;
    TForm1* form;                     // null once detached; guarded by mutex
    std::deque<Change> queuedChanges; // not empty: a wake-up is on its way
    std::condition_variable boxClosedOrDetached;
};
