// The worker's bridge to the Win32 window (WindowUpdateView) on a real window: what the
// worker changes arrives on the GUI thread, whole and in order; the box blocks the
// worker until it is closed; a window that goes lets a waiting worker go; a Start pressed
// the instant the window unlocks finds it whole.

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Multilang.h"
#include "Unit1.h"
#include "UpdateWorker.h"
#include "WideText.h"
#include "WindowUpdateView.h"

namespace
{

using namespace std::chrono_literals;

// Every text the status label receives, and on which thread.
struct LabelRecord {
    WNDPROC original = nullptr;
    std::vector<std::string> texts;
    std::vector<DWORD> threads;
};
LabelRecord* labelRecord = nullptr;

LRESULT CALLBACK recordingLabel(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SETTEXT) {
        labelRecord->texts.push_back(narrow(reinterpret_cast<const wchar_t*>(lParam)));
        labelRecord->threads.push_back(GetCurrentThreadId());
    }
    return CallWindowProcW(labelRecord->original, window, message, wParam, lParam);
}

// Runs the GUI thread's messages until `done` holds or the time is up.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

// Presses Start the instant it becomes usable, inside that very change: the window locks
// for the new attempt as a Start's first step does.
struct InstantPress {
    WNDPROC original = nullptr;
    TForm1* form = nullptr;
    int presses = 0;
};
InstantPress* instantPress = nullptr;

LRESULT CALLBACK pressedWhenEnabled(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = CallWindowProcW(instantPress->original, window, message, wParam, lParam);
    if (message == WM_ENABLE && wParam != FALSE && instantPress->presses == 0) {
        ++instantPress->presses;
        instantPress->form->drawStartAndPortListEnabled(false);
    }
    return result;
}

HWND findBox()
{
    return FindWindowW(L"#32770", L"q7n4-update");
}

class WindowBridge : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The previous test's window posted its quit message on its way out; left in
        // the queue, it would end this test's message box at once.
        MSG leftOver;
        while (PeekMessageW(&leftOver, nullptr, 0, 0, PM_REMOVE)) {
        }
        ASSERT_TRUE(form.create(GetModuleHandleW(nullptr)));
        record.original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            form.lblStatus, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recordingLabel)));
        labelRecord = &record;
        EnableWindow(form.cmdStart, FALSE);
        bridge = form.bridge();
    }
    void TearDown() override
    {
        bridge->detach();
        SetWindowLongPtrW(form.lblStatus, GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(record.original));
        labelRecord = nullptr;
        Language = 1;
    }
    bool startEnabled() const { return IsWindowEnabled(form.cmdStart) != FALSE; }

    TForm1 form;
    LabelRecord record;
    std::shared_ptr<WindowUpdateView> bridge;
};

TEST_F(WindowBridge, WorkerChangesArriveWholeInOrderOnTheGuiThread)
{
    constexpr int CHANGES = 300;
    std::thread worker([this] {
        for (int change = 1; change <= CHANGES; ++change) {
            bridge->setProgressPosition(change % 101);
            bridge->setStatusText("step " + std::to_string(change));
        }
        bridge->unlockStartAndPortList();
    });
    const bool unlocked = pumpUntil([this] { return startEnabled(); });
    worker.join();
    ASSERT_TRUE(unlocked);

    ASSERT_EQ(record.texts.size(), static_cast<std::size_t>(CHANGES));
    for (int change = 1; change <= CHANGES; ++change)
        EXPECT_EQ(record.texts[change - 1], "step " + std::to_string(change));
    for (DWORD thread : record.threads)
        EXPECT_EQ(thread, GetCurrentThreadId());
    EXPECT_EQ(SendMessageW(form.ProgressBar1, PBM_GETPOS, 0, 0), CHANGES % 101);
}

TEST_F(WindowBridge, TheBoxHoldsTheWorkerUntilClosedThenTheOutcomeFollows)
{
    Language = 0; // the box exists in English only
    std::atomic<bool> workerEnded{false};
    std::thread worker([&] {
        endAttempt(*bridge, UpdateOutcome::wrongRegion);
        workerEnded = true;
    });
    // The box runs its own message loop on this thread; a helper closes it.
    std::atomic<bool> endedWhileShown{true};
    std::atomic<int> textsWhileShown{-1};
    std::thread user([&] {
        HWND box = nullptr;
        for (int waited = 0; box == nullptr && waited < 1000; ++waited) {
            std::this_thread::sleep_for(10ms);
            box = findBox();
        }
        if (box == nullptr)
            return;
        std::this_thread::sleep_for(300ms); // a worker that did not wait would end meanwhile
        endedWhileShown = workerEnded.load();
        textsWhileShown = static_cast<int>(record.texts.size());
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    const bool unlocked = pumpUntil([this] { return startEnabled(); });
    user.join();
    worker.join();
    ASSERT_TRUE(unlocked);
    EXPECT_FALSE(endedWhileShown);
    EXPECT_EQ(textsWhileShown, 0);
    ASSERT_EQ(record.texts.size(), 1u);
    EXPECT_EQ(record.texts[0], "Update Fail");
    EXPECT_EQ(SendMessageW(form.ProgressBar1, PBM_GETPOS, 0, 0), 0);
}

TEST_F(WindowBridge, AWindowThatGoesLetsAWaitingWorkerGoAndTakesNoMoreChanges)
{
    std::atomic<bool> workerEnded{false};
    std::thread worker([&] {
        bridge->showMessageAndWait("Wrong Version");
        bridge->setStatusText("after the window went");
        workerEnded = true;
    });
    std::this_thread::sleep_for(200ms); // the box is queued, not shown: nothing pumps
    bridge->detach();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!workerEnded && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const bool released = workerEnded;
    worker.join();
    EXPECT_TRUE(released);
    pumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(findBox(), nullptr);
    EXPECT_TRUE(record.texts.empty());
}

TEST_F(WindowBridge, AStartPressedTheMomentStartUnlocksFindsTheWholeWindowLocked)
{
    // An unlock in two changes (Start, then the port list) would leave the new attempt
    // with an enabled port list.
    EnableWindow(form.cboCOMPort, FALSE); // as an attempt leaves it; Start is locked already
    InstantPress press;
    press.form = &form;
    press.original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        form.cmdStart, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pressedWhenEnabled)));
    instantPress = &press;
    std::thread worker([this] { endAttempt(*bridge, UpdateOutcome::noAnswer); });
    const bool pressed = pumpUntil([&] { return press.presses > 0; });
    worker.join();
    pumpUntil([] { return false; }, 300ms); // whatever else the ended attempt sends
    SetWindowLongPtrW(form.cmdStart, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(press.original));
    instantPress = nullptr;

    ASSERT_TRUE(pressed);
    EXPECT_EQ(press.presses, 1);
    EXPECT_FALSE(startEnabled());
    EXPECT_FALSE(IsWindowEnabled(form.cboCOMPort)) << "the ended attempt unlocked the port list";
}

} // namespace
