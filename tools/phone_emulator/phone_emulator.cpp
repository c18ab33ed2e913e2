/*
 * Runs the emulated phone on its own thread behind a small control surface. start() checks the
 * fault plan and the directory, makes the pseudo-terminal and its link, then starts a thread that
 * serves attempts through one phone_session. stop() signals the thread through an eventfd, joins
 * it, and hangs up the link. Reports and waits go through the report_book, which the thread
 * updates as it goes. The control mutex serialises start(), stop() and error(), which share the
 * thread handle and the error text.
 */
#include "phone_emulator.h"

#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "fault_plan.h"
#include "phone_session.h"
#include "pty_link.h"
#include "report_book.h"

struct phone_emulator::state {
    // The initialisers rely on declaration order: config is declared first, so book and link read
    // an already moved-in config. A failed eventfd leaves stop_fd at -1, and start() then refuses
    // to run.
    explicit state(emulator_config settings)
        : config(std::move(settings)), flash(new uint8_t[phone_flash_size]), book(config.on_event),
          stop_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), link(stop_fd, config.behind_adapter)
    {
        // The flash starts erased: every byte 0xFF.
        std::memset(flash.get(), 0xFF, phone_flash_size);
        link_path = config.directory + "/" + config.port_name;
    }
    ~state()
    {
        if (stop_fd >= 0)
            ::close(stop_fd);
    }

    void run()
    {
        phone_session session(config, link, flash.get(), book);
        // Each pass is one attempt. run_attempt() returning false ends the thread. Without `loop`,
        // the thread idles after the single attempt instead of serving another.
        for (int attempt = 0;; ++attempt) {
            if (!session.run_attempt(attempt))
                break;
            if (!config.loop) {
                session.idle();
                break;
            }
            std::string problem;
            // After a hang-up the link is gone, and it must be made again before the next attempt
            // can be served.
            if (!link.alive()) {
                if (!link.create(link_path, problem)) {
                    book.violation("the port cannot be made again after the hang-up: " + problem);
                    break;
                }
                book.update([](emulator_report& report) { report.linked = true; });
            }
        }
        // The session is gone: the link must not call into it any more.
        link.on_host_change = nullptr;
        link.on_received = nullptr;
        book.close();
    }

    emulator_config config;
    std::unique_ptr<uint8_t[]> flash;
    report_book book;
    int stop_fd;
    // Besides the thread, only stop() uses the link, and only after joining it.
    pty_link link; // the phone's thread alone uses it while the thread runs
    std::string link_path;
    std::thread thread;
    // Guards `thread` and `error`.
    mutable std::mutex control;
    std::string error;
};

phone_emulator::phone_emulator(emulator_config config)
    : state_(std::make_unique<state>(std::move(config)))
{
}

phone_emulator::~phone_emulator()
{
    stop();
}

bool phone_emulator::start()
{
    std::lock_guard<std::mutex> lock(state_->control);
    // Calling start() while the thread runs does nothing and reports success.
    if (state_->thread.joinable())
        return true;
    auto fail = [&](const std::string& why) {
        state_->error = why;
        return false;
    };
    if (state_->stop_fd < 0)
        return fail(std::string("no event descriptor: ") + std::strerror(errno));
    const std::string faults = fault_plan(state_->config.faults).check();
    if (!faults.empty())
        return fail(faults);
    struct stat directory {
    };
    if (::stat(state_->config.directory.c_str(), &directory) != 0 || !S_ISDIR(directory.st_mode))
        return fail("no directory " + state_->config.directory);
    std::string problem;
    if (!state_->link.create(state_->link_path, problem))
        return fail(problem);
    // The report's waiters are reopened before the thread starts, so a wait after a previous
    // stop() can succeed again.
    state_->book.reopen();
    state_->book.update([](emulator_report& report) { report.linked = true; });
    state_->thread = std::thread([this] { state_->run(); });
    return true;
}

void phone_emulator::request_stop()
{
    // Writing to an eventfd adds to its counter. A failed nonblocking write only means the counter
    // is full, and the descriptor stays readable.
    const uint64_t one = 1;
    if (state_->stop_fd >= 0 && ::write(state_->stop_fd, &one, sizeof one) < 0) {
        // Already signalled often enough to overflow the counter: it is readable anyway.
    }
}

void phone_emulator::stop()
{
    std::lock_guard<std::mutex> lock(state_->control);
    if (!state_->thread.joinable())
        return;
    request_stop();
    // The link is hung up only after the join, because the thread uses it while it runs.
    state_->thread.join();
    state_->link.hang_up();
    state_->book.update([](emulator_report& report) { report.linked = false; });
    uint64_t count = 0;
    // Reading resets the eventfd counter to zero, so a later start() does not find the stop
    // already signalled.
    if (::read(state_->stop_fd, &count, sizeof count) < 0) {
        // Nothing to clear.
    }
}

std::string phone_emulator::link_path() const
{
    return state_->link_path;
}

std::string phone_emulator::error() const
{
    std::lock_guard<std::mutex> lock(state_->control);
    return state_->error;
}

const uint8_t* phone_emulator::flash() const
{
    return state_->flash.get();
}

emulator_report phone_emulator::report() const
{
    return state_->book.snapshot();
}

// attempts_completed adds up over every attempt, so `attempts` counts from the first start().
bool phone_emulator::wait_until_done(std::chrono::milliseconds timeout, int attempts) const
{
    return wait_until(
        [attempts](const emulator_report& report) { return report.attempts_completed >= attempts; },
        timeout);
}

bool phone_emulator::wait_until(const std::function<bool(const emulator_report&)>& condition,
                                std::chrono::milliseconds timeout) const
{
    return state_->book.wait_until(condition, timeout);
}
