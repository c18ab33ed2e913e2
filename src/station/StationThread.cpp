#include "StationThread.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace
{

using clock = std::chrono::steady_clock;
// The core's turn when nothing comes: how soon a command is carried out.
constexpr auto TURN = std::chrono::milliseconds(100);
// Wake-ups at most this often; again after a second even if the view took no snapshot,
// so that one lost wake-up cannot freeze a window.
constexpr auto WAKE_PERIOD = std::chrono::milliseconds(100);
constexpr auto WAKE_AGAIN = std::chrono::seconds(1);

} // namespace

struct StationThread::Impl {
    std::function<void()> wake;
    // Held only to hand commands in and the snapshot out, never across a turn of the core.
    mutable std::mutex lock;
    std::deque<std::function<void(StationCore&)>> commands;
    StationSnapshot latest;
    mutable bool viewTook = true; // the view took a snapshot since the last wake
    std::atomic<bool> quit{false};
    std::thread thread;

    void queue(std::function<void(StationCore&)> command)
    {
        std::lock_guard<std::mutex> hold(lock);
        commands.push_back(std::move(command));
    }

    void run(StationConfig config)
    {
        StationCore core(std::move(config));
        bool unsent = true;
        clock::time_point lastWake{};
        const auto publish = [&](bool changed) {
            if (changed) {
                StationSnapshot fresh = core.snapshot();
                std::lock_guard<std::mutex> hold(lock);
                latest = std::move(fresh);
                unsent = true;
            }
            const clock::time_point now = clock::now();
            bool wakeNow = false;
            {
                std::lock_guard<std::mutex> hold(lock);
                wakeNow = unsent && now - lastWake >= WAKE_PERIOD &&
                          (viewTook || now - lastWake >= WAKE_AGAIN);
                if (wakeNow)
                    viewTook = false;
            }
            if (wakeNow) {
                unsent = false;
                lastWake = now;
                if (wake)
                    wake();
            }
        };
        publish(true);
        while (!quit.load()) {
            std::deque<std::function<void(StationCore&)>> given;
            {
                std::lock_guard<std::mutex> hold(lock);
                given.swap(commands);
            }
            for (const auto& command : given)
                command(core);
            publish(core.step(TURN) || !given.empty());
        }
        // The window is closing: every phone ends as a stop ends it, its record line
        // written; the core's end waits for the flashers (bounded).
        // No wake-up from here on: the view is being taken down.
        core.stopAll();
        const clock::time_point deadline = clock::now() + std::chrono::seconds(10);
        while (core.running() && clock::now() < deadline)
            core.step(TURN);
    }
};

StationThread::StationThread(StationConfig config, std::function<void()> wake)
    : impl_(std::make_unique<Impl>())
{
    impl_->wake = std::move(wake);
    impl_->thread = std::thread([this, config = std::move(config)]() mutable {
        impl_->run(std::move(config));
    });
}

StationThread::~StationThread()
{
    impl_->quit.store(true);
    impl_->thread.join();
}

void StationThread::startAll()
{
    impl_->queue([](StationCore& core) { core.startAll(); });
}

void StationThread::stopAll()
{
    impl_->queue([](StationCore& core) { core.stopAll(); });
}

void StationThread::start(const std::string& key)
{
    impl_->queue([key](StationCore& core) { core.start(key); });
}

void StationThread::stop(const std::string& key)
{
    impl_->queue([key](StationCore& core) { core.stop(key); });
}

void StationThread::setEnabled(const std::string& key, bool enabled)
{
    impl_->queue([key, enabled](StationCore& core) { core.setEnabled(key, enabled); });
}

void StationThread::setLabel(const std::string& key, const std::string& label)
{
    impl_->queue([key, label](StationCore& core) { core.setLabel(key, label); });
}

void StationThread::setWriteLimit(int slots)
{
    impl_->queue([slots](StationCore& core) { core.setWriteLimit(slots); });
}

void StationThread::setTarget(int phones)
{
    impl_->queue([phones](StationCore& core) { core.setTarget(phones); });
}

void StationThread::setRecordPath(const std::string& path)
{
    impl_->queue([path](StationCore& core) { core.setRecordPath(path); });
}

StationSnapshot StationThread::snapshot() const
{
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->viewTook = true;
    return impl_->latest;
}
