#pragma once

// How the update worker reaches the Win32 window: every change is queued and the GUI
// thread is woken by a message posted to the window, which then carries the changes
// out in the order they were made. A change made on the GUI thread itself runs at
// once. The "Wrong Version" box is shown by the GUI thread while the worker waits for
// it to be closed. Once the window goes (detach), changes go nowhere and a waiting
// worker is let go, so a worker still running never reaches a window that is gone.

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "UpdateView.h"

class TForm1;

class WindowUpdateView final : public UpdateView
{
  public:
    // Built on the GUI thread, which alone may touch the window.
    explicit WindowUpdateView(TForm1& form);

    void setProgressPosition(int position) override;
    void setStatusText(const std::string& text) override;
    void showMessageAndWait(const std::string& text) override;
    void enableStart() override;
    void enablePortList() override;

    // On the GUI thread, for WM_APPLY_QUEUED_CHANGES: the queued changes, oldest first.
    void applyQueuedChanges();
    // On the GUI thread, before the window goes away: no change reaches it afterwards.
    void detach();

  private:
    using Change = std::function<void(TForm1&)>;
    void post(Change change);

    const DWORD guiThread;
    std::mutex mutex;
    TForm1* form;                     // null once detached; guarded by mutex
    std::deque<Change> queuedChanges; // not empty: a wake-up is on its way
    std::condition_variable boxClosedOrDetached;
};
