#pragma once

// A window's side of an update attempt, for any GUI toolkit: every change the worker
// asks for is queued and carried out on the GUI thread, in the order the worker made
// it; the worker never touches a widget itself. The changes wait in a queue of our own
// behind a std::mutex; the wake-up a window posts to its GUI thread carries nothing,
// so everything the worker hands over passes through that one lock.
//
// The view outlives its window: the worker holds it by shared_ptr while it calls it,
// and the window detaches it when it closes (or the program exits). From then on every
// change is dropped and a waiting message box returns, so a worker that is still
// running never reaches a window that is gone.
//
// A window supplies the two thread hooks and its drawing (WindowDrawing).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "UpdateView.h"
#include "WindowDrawing.h"

class GuiThreadUpdateView : public UpdateView
{
  public:
    void setProgressPosition(int position) final;
    void setStatusText(const std::string& text) final;
    void showMessageAndWait(const std::string& text) final;
    void unlockStartAndPortList() final;

    // On the GUI thread, for the wake-up: carries out the queued changes, oldest first.
    void applyQueuedChanges();
    // On the GUI thread, before the window goes away: no change reaches it afterwards,
    // and the view is no longer the registered one.
    void detach();

  protected:
    // The drawing is the window's, which outlives its attachment to this view.
    explicit GuiThreadUpdateView(WindowDrawing& window) : window(window) {}

    virtual bool onGuiThread() const = 0;
    // Asks the GUI thread to call applyQueuedChanges soon. Called with the view's lock
    // held and the window still attached, so the window exists while it posts.
    virtual void wakeGuiThread() = 0;

  private:
    using Change = std::function<void()>;

    // Runs the change on the GUI thread: at once when called there, else queued.
    void post(Change change);

    WindowDrawing& window; // drawn on the GUI thread, while attached
    std::mutex mutex;
    bool attached = true;             // guarded by mutex
    std::deque<Change> queuedChanges; // not empty: a wake-up is on its way; guarded by mutex
    std::condition_variable boxClosedOrDetached;
};
