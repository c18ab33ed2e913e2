// The GUI-thread view that both windows build on, with a GUI thread of the test's own:
// a worker's changes arrive whole, in order and only on the GUI thread; the box holds
// the worker until it is closed; a window that goes drops what is queued, stops a batch
// midway and lets a waiting worker go. The thread sanitizer build runs these too.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GuiThreadUpdateView.h"
#include "UpdateWorker.h"
#include "WindowDrawing.h"

namespace
{

using namespace std::chrono_literals;

// A message queue standing in for the toolkit's: the view's wake-ups and the test's
// own calls, run one after another by the GUI thread.
class GuiThread
{
  public:
    GuiThread() : thread([this] { run(); }) {}
    ~GuiThread()
    {
        post(nullptr);
        thread.join();
    }
    // nullptr ends the thread.
    void post(std::function<void()> message)
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(std::move(message));
        arrived.notify_one();
    }
    // Runs `call` on the GUI thread and returns when it has.
    void runAndWait(const std::function<void()>& call)
    {
        std::promise<void> done;
        post([&] {
            call();
            done.set_value();
        });
        done.get_future().wait();
    }
    std::thread::id id() const { return thread.get_id(); }

  private:
    void run()
    {
        for (;;) {
            std::function<void()> message;
            {
                std::unique_lock<std::mutex> lock(mutex);
                arrived.wait(lock, [this] { return !messages.empty(); });
                message = std::move(messages.front());
                messages.erase(messages.begin());
            }
            if (!message)
                return;
            message();
        }
    }
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::function<void()>> messages;
    std::thread thread; // last: starts once the queue exists
};

// Draws into a record that only the GUI thread touches; a box is "closed" by the test.
class RecordingWindowView final : public WindowDrawing, public GuiThreadUpdateView
{
  public:
    explicit RecordingWindowView(GuiThread& gui)
        : GuiThreadUpdateView(static_cast<WindowDrawing&>(*this)), gui(gui)
    {
    }

    std::vector<std::string> drawn; // GUI thread only
    std::atomic<int> wakeUps{0};
    std::atomic<bool> drawnOffGuiThread{false};
    std::promise<void> boxShown;
    std::shared_future<void> boxClosed; // set before a box is asked for
    std::function<void()> onStatusText; // GUI thread, after drawing a status text
    // The controls an attempt locks, as the window shows them; GUI thread only.
    bool startEnabled = false;
    bool portListEnabled = false;
    std::function<void()> onStartEnabled; // GUI thread, after a change enabled Start

  private:
    bool onGuiThread() const override { return std::this_thread::get_id() == gui.id(); }
    void wakeGuiThread() override
    {
        ++wakeUps;
        gui.post([this] { applyQueuedChanges(); });
    }
    void draw(const std::string& change)
    {
        if (!onGuiThread())
            drawnOffGuiThread = true;
        drawn.push_back(change);
    }
    void drawProgressPosition(int position) override { draw("bar " + std::to_string(position)); }
    void drawStatusText(const std::string& text) override
    {
        draw("status " + text);
        if (onStatusText)
            onStatusText();
    }
    void showMessage(const std::string& text) override
    {
        draw("box " + text);
        boxShown.set_value();
        boxClosed.wait();
    }
    void drawStartAndPortListEnabled(bool enabled) override
    {
        draw(enabled ? "enable Start and PortList" : "disable Start and PortList");
        startEnabled = enabled;
        portListEnabled = enabled;
        if (enabled && onStartEnabled)
            onStartEnabled();
    }
    // Start-up steps: not part of an attempt.
    void drawChineseFace() override { draw("Chinese face"); }
    void drawCaptions(const std::string&, const std::string&, const std::string&) override
    {
        draw("captions");
    }
    void moveFocusToExit() override { draw("focus Exit"); }
    void selectPort(int index) override { draw("select " + std::to_string(index)); }
    std::string selectedPortName() const override { return "COM4"; }
    std::vector<std::string> portNames() const override { return {"COM4"}; }
    void appendPort(const std::string& name) override { draw("append " + name); }
    bool isPortListEnabled() const override { return portListEnabled; }
    void endProcess(int status) override { draw("exit " + std::to_string(status)); }

    GuiThread& gui;
};

std::vector<std::string> drawnOnGui(GuiThread& gui, RecordingWindowView& view)
{
    std::vector<std::string> drawn;
    gui.runAndWait([&] { drawn = view.drawn; });
    return drawn;
}

TEST(gui_thread_view, a_workers_changes_arrive_whole_in_order_on_the_gui_thread)
{
    GuiThread gui;
    auto view = std::make_shared<RecordingWindowView>(gui);
    constexpr int CHANGES = 2000;
    std::thread worker([&] {
        for (int change = 0; change < CHANGES; ++change) {
            view->setProgressPosition(change % 101);
            view->setStatusText(std::to_string(change));
        }
        view->unlockStartAndPortList();
    });
    worker.join();
    const std::vector<std::string> drawn = drawnOnGui(gui, *view);

    ASSERT_EQ(drawn.size(), 2u * CHANGES + 1);
    for (int change = 0; change < CHANGES; ++change) {
        EXPECT_EQ(drawn[2 * change], "bar " + std::to_string(change % 101));
        EXPECT_EQ(drawn[2 * change + 1], "status " + std::to_string(change));
    }
    EXPECT_EQ(drawn[2 * CHANGES], "enable Start and PortList");
    EXPECT_FALSE(view->drawnOffGuiThread.load());
    // One wake-up per batch, never one per change left unserved.
    EXPECT_GE(view->wakeUps.load(), 1);
    EXPECT_LE(view->wakeUps.load(), 2 * CHANGES + 1);
}

TEST(gui_thread_view, a_change_made_on_the_gui_thread_is_drawn_at_once)
{
    GuiThread gui;
    auto view = std::make_shared<RecordingWindowView>(gui);
    std::vector<std::string> drawnAtOnce;
    gui.runAndWait([&] {
        view->setStatusText("Port Open Fail");
        view->unlockStartAndPortList();
        drawnAtOnce = view->drawn;
    });
    EXPECT_EQ(drawnAtOnce,
              (std::vector<std::string>{"status Port Open Fail", "enable Start and PortList"}));
    EXPECT_EQ(view->wakeUps.load(), 0);
}

TEST(gui_thread_view, the_box_holds_the_worker_until_it_is_closed_then_the_rest_follows)
{
    GuiThread gui;
    auto view = std::make_shared<RecordingWindowView>(gui);
    std::promise<void> close;
    view->boxClosed = close.get_future().share();
    std::future<void> worker = std::async(std::launch::async, [&] {
        view->setStatusText("Wrong Version");
        view->showMessageAndWait("Wrong Version");
        view->unlockStartAndPortList();
    });
    view->boxShown.get_future().wait();
    EXPECT_EQ(worker.wait_for(200ms), std::future_status::timeout);
    close.set_value();
    ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(drawnOnGui(gui, *view),
              (std::vector<std::string>{"status Wrong Version", "box Wrong Version",
                                        "enable Start and PortList"}));
}

TEST(gui_thread_view, a_window_that_goes_drops_what_is_queued_and_lets_a_waiting_worker_go)
{
    GuiThread gui;
    auto view = std::make_shared<RecordingWindowView>(gui);
    setUpdateView(view);
    // The GUI thread is busy until released, and then closes the window: the worker's
    // changes are still queued, their wake-up waits behind.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    gui.post([&, released] {
        released.wait();
        view->detach();
    });
    std::future<void> worker = std::async(std::launch::async, [&] {
        view->setStatusText("queued");
        view->showMessageAndWait("never shown");
    });
    EXPECT_EQ(worker.wait_for(100ms), std::future_status::timeout);
    release.set_value();
    ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
    EXPECT_NE(updateView(), view); // a worker started now finds no window

    gui.runAndWait([&] { view->setStatusText("after"); }); // even on the GUI thread
    std::thread([&] { view->unlockStartAndPortList(); }).join();
    EXPECT_TRUE(drawnOnGui(gui, *view).empty());
}

TEST(gui_thread_view, a_change_that_closes_the_window_stops_the_rest_of_its_batch)
{
    GuiThread gui;
    auto view = std::make_shared<RecordingWindowView>(gui);
    view->onStatusText = [&] { view->detach(); }; // the user closes during the change
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    gui.post([released] { released.wait(); });
    std::thread worker([&] {
        view->setStatusText("closing");
        view->setProgressPosition(50);
        view->unlockStartAndPortList();
    });
    worker.join(); // all three queued in one batch
    release.set_value();
    EXPECT_EQ(drawnOnGui(gui, *view), (std::vector<std::string>{"status closing"}));
}

TEST(gui_thread_view, a_start_pressed_as_soon_as_the_window_unlocks_keeps_the_new_attempt_locked)
{
    // The user presses Enter at the first moment the GUI thread is free after Start
    // became usable: the new attempt locks Start and the port list. Nothing the old
    // attempt still sends may unlock the port list of the new one.
    GuiThread gui;
    auto view = std::make_shared<RecordingWindowView>(gui);
    int startsPressed = 0; // GUI thread only
    view->onStartEnabled = [&] {
        ++startsPressed;
        static_cast<WindowDrawing&>(*view).drawStartAndPortListEnabled(false); // the lock
    };
    for (UpdateOutcome outcome :
         {UpdateOutcome::success, UpdateOutcome::noAnswer, UpdateOutcome::downloadFailed}) {
        std::thread worker([&] { endAttempt(*view, outcome); });
        worker.join();
        bool startEnabled = true;
        bool portListEnabled = true;
        gui.runAndWait([&] {
            startEnabled = view->startEnabled;
            portListEnabled = view->portListEnabled;
        });
        EXPECT_FALSE(startEnabled);
        EXPECT_FALSE(portListEnabled) << "the ended attempt unlocked the port list of the new one";
    }
    int pressed = 0;
    gui.runAndWait([&] { pressed = startsPressed; });
    EXPECT_EQ(pressed, 3);
}

} // namespace
