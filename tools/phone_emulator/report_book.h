/*
 * Holds one emulator_report behind a mutex, shared between threads. The phone's thread changes it
 * through update, which applies the change under the lock and then wakes every waiter. Test
 * threads read copies with snapshot, or block in wait_until until a condition holds. close marks
 * the report not running and ends every wait, and reopen undoes that. Event lines go to the sink
 * given at construction, if there is one.
 */
#pragma once

// The emulator's report, written by the phone's thread and read by tests from theirs.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "phone_emulator.h"

class report_book
{
  public:
    explicit report_book(std::function<void(const std::string&)> event_sink)
        : event_sink_(std::move(event_sink))
    {
    }

    // The change runs with the lock held. It must not call update, snapshot, violation or
    // wait_until, because those would lock the same std::mutex again.
    template <typename change_type> void update(change_type&& change)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            change(report_);
        }
        // Waiters are woken only after the lock is released, so they can take it at once.
        changed_.notify_all();
    }

    emulator_report snapshot() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return report_;
    }

    // A line for whoever listens (the command-line program prints it).
    void event(const std::string& text) const
    {
        if (event_sink_)
            event_sink_(text);
    }

    void violation(const std::string& text)
    {
        update([&](emulator_report& report) { report.violations.push_back(text); });
        event("violation: " + text);
    }

    // The phone's thread has ended: waits end too.
    void close()
    {
        update([&](emulator_report& report) {
            report.running = false;
            closed_ = true;
        });
    }
    void reopen()
    {
        update([&](emulator_report& report) {
            report.running = true;
            closed_ = false;
        });
    }

    bool wait_until(const std::function<bool(const emulator_report&)>& condition,
                    std::chrono::milliseconds timeout) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate also ends the wait once closed_ is set, so a test waiting for something a
        // stopped phone can never do does not sit out the full timeout.
        changed_.wait_for(lock, timeout, [&] { return closed_ || condition(report_); });
        // The condition is checked again, not taken from the wait. After a timeout or a close, the
        // caller learns only whether the condition holds.
        return condition(report_);
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    emulator_report report_;
    bool closed_ = false;
    std::function<void(const std::string&)> event_sink_;
};
