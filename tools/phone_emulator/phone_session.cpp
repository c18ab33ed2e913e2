/*
 * Runs the phone's side of one update attempt over a pty_link, turning each link_status into a
 * flow value that every step hands back up; run_attempt runs boot_loader only when boot_rom
 * returns next. Every reply goes through reply, which first waits until reply_due says the answer
 * would reach the host and then sends either the real bytes or a planned fault. That timing rests
 * on reply_clock, which the link's on_received hook feeds with each read's size and arrival time.
 * Counters, events, outcomes and violations all go to the report_book.
 */
#include "phone_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "line_check.h"
#include "phone_wire.h"

phone_session::phone_session(const emulator_config& config, pty_link& link, uint8_t* flash,
                             report_book& book)
    : config_(config), link_(link), flash_(flash), book_(book), faults_(config.faults),
      scratch_piece_(phone_piece_size)
{
    // An identity longer than phone_identity_size is cut; a shorter one leaves the rest of
    // identity_ zero from its initialiser.
    const size_t length = std::min(config.identity.size(), phone_identity_size);
    std::memcpy(identity_.data(), config.identity.data(), length);
    // A negative pace_baud starts at rate 0 here; check_line later sets the rate from the line's
    // real speed.
    reply_clock_.set_rate(config.pace_baud > 0 ? config.pace_baud : 0);
    link_.on_received = [this](size_t count, pty_link::clock::time_point at) {
        // Runs for every read from the master, including input taken early during sleep_until, so
        // reply_due can later ask when byte consumed-1 arrived.
        reply_clock_.forget_before(link_.consumed());
        reply_clock_.received(count, at);
    };
    link_.on_host_change = [this](bool opened) {
        // The open flag and the open/close counters are kept across attempts by the reset in
        // run_attempt.
        book_.update([&](emulator_report& report) {
            report.host_open = opened;
            (opened ? report.host_opens : report.host_closes) += 1;
        });
        book_.event(opened ? "host opened the port" : "host closed the port");
    };
}

bool phone_session::run_attempt(int attempt)
{
    attempt_ = attempt;
    // Per-attempt state is reset before waiting for the host, so nothing from an earlier attempt
    // leaks into probe or upload counting.
    faults_.begin_attempt(attempt);
    probes_ = uploads_ = 0;
    previous_upload_.clear();
    checksum_ = {};
    stage_ = "probing";
    if (link_.wait_host_open() == link_status::stopped)
        return false;
    // Builds a fresh report that keeps only the link state, the open/close counters, hung_up and
    // earlier attempts' outcomes and violations; every other field returns to emulator_report's
    // defaults.
    book_.update([](emulator_report& report) {
        emulator_report fresh;
        fresh.running = report.running;
        fresh.linked = report.linked;
        fresh.host_open = report.host_open;
        fresh.host_opens = report.host_opens;
        fresh.host_closes = report.host_closes;
        fresh.hung_up = report.hung_up;
        fresh.attempts_completed = report.attempts_completed;
        fresh.outcomes = std::move(report.outcomes);
        fresh.violations = std::move(report.violations);
        report = std::move(fresh);
    });
    book_.event("attempt " + std::to_string(attempt + 1) + ": boot ROM waiting for probes");

    flow result = boot_rom();
    if (result == flow::next)
        result = boot_loader();
    if (result == flow::stopped)
        return false;

    std::string outcome;
    const std::string stage = stage_;
    if (result == flow::next) {
        // checksum_ok is whatever the boot loader's steps recorded in the book during this
        // attempt.
        outcome = book_.snapshot().checksum_ok ? "final reply sent, checksum ok"
                                               : "final reply sent, checksum bad";
    } else if (result == flow::host_closed) {
        outcome = "host closed the port during " + stage;
    } else if (result == flow::hung_up) {
        outcome = "hung up during " + stage;
    } else {
        // Silent or confused: the phone waits for the host to give up.
        if (drain_until_closed(nullptr) == flow::stopped)
            return false;
        outcome =
            (result == flow::silent ? "silent during " : "stopped after a violation during ") +
            stage + ", then the host closed the port";
    }
    book_.update([&](emulator_report& report) {
        report.attempts_completed += 1;
        report.outcomes.push_back(outcome);
    });
    book_.event("attempt " + std::to_string(attempt + 1) + " ended: " + outcome);

    // Outside adapter mode, any byte the host sends after a successful final reply and before its
    // close is a violation; behind an adapter the attempt ends here.
    if (result == flow::next && !config_.behind_adapter) {
        stage_ = "after the final reply";
        if (drain_until_closed("after the final reply") == flow::stopped)
            return false;
    }
    return true;
}

void phone_session::idle()
{
    // Discards every byte of each open; only a stopped result from the wait for an open ends the
    // loop.
    while (link_.wait_host_open() == link_status::ok) {
        uint8_t byte;
        while (link_.read_byte(byte) == link_status::ok) {
        }
    }
}

phone_session::flow phone_session::reply(fault_step step, const uint8_t* bytes, size_t count,
                                         int block, int position)
{
    // The fault is looked up before the wait, so a faulted reply still leaves at the normal reply
    // time.
    const emulator_fault* fault = faults_.take(step, block, position);
    const reply_kind kind =
        step == fault_step::probe ? reply_kind::probe_answer : reply_kind::later_reply;
    if (flow result = wait_reply_time(kind); result != flow::next)
        return result;
    if (fault == nullptr)
        return send(bytes, count);

    std::string where = fault_step_name(step);
    if (step == fault_step::block_address || step == fault_step::block_size ||
        step == fault_step::block_status || step == fault_step::block_piece)
        where += " of header " + std::to_string(block);
    if (step == fault_step::block_piece)
        where += ", piece " + std::to_string(position);

    if (fault->kind == fault_kind::wrong_byte) {
        book_.event("fault: " + hex_byte(fault->value) + " in place of " + hex_byte(bytes[0]) +
                    " at " + where);
        // Example: count 2, value V and reply R go out as V V R in one write.
        if (step == fault_step::final_reply) {
            // The wrong bytes come first, then the real reply.
            std::vector<uint8_t> out(size_t(fault->count), fault->value);
            out.insert(out.end(), bytes, bytes + count);
            return send(out.data(), out.size());
        }
        // Any other step sends just the one wrong byte and reports wrong_sent, so the caller can
        // check with host_must_give_up that the host ends the exchange.
        const flow result = send(&fault->value, 1);
        return result == flow::next ? flow::wrong_sent : result;
    }
    return stream_fault(*fault, where);
}

phone_session::flow phone_session::stream_fault(const emulator_fault& fault,
                                                const std::string& where)
{
    switch (fault.kind) {
    case fault_kind::hang_up:
        book_.event("fault: hang-up at " + where);
        hang_up();
        return flow::hung_up;
    case fault_kind::wrong_byte_then_silence: {
        book_.event("fault: " + std::to_string(fault.count) + " x " + hex_byte(fault.value) +
                    ", then silence at " + where);
        const std::vector<uint8_t> wrong(size_t(fault.count), fault.value);
        const flow result = send(wrong.data(), wrong.size());
        return result == flow::next ? flow::silent : result;
    }
    // wrong_byte is handled in reply before this call; here it falls through to silence like
    // silence itself.
    case fault_kind::silence:
    case fault_kind::wrong_byte:
        break;
    }
    book_.event("fault: silence at " + where);
    return flow::silent;
}

phone_session::flow phone_session::host_must_give_up(const std::string& what)
{
    // After a wrong handshake byte in the block transfer the host ends the download and
    // closes the port; anything else it sends is wrong.
    uint8_t byte = 0;
    // A host_closed from this read is the expected result and is passed up unchanged.
    const flow result = read(byte);
    if (result != flow::next)
        return result;
    violation("download: the host went on (" + hex_byte(byte) + ") after a wrong byte before " +
              what);
    return flow::aborted;
}

pty_link::clock::time_point phone_session::reply_due(reply_kind kind)
{
    const uint64_t consumed = link_.consumed();
    // With nothing consumed yet the reply is timed from now. Example: reply_latency_ms 5 and
    // reply_delay_ms 20 put a later reply 25 ms after the last consumed byte arrived; a probe
    // answer gets no delay and uses probe_latency_ms instead when it is 0 or more.
    cause_through_ = consumed > 0 ? reply_clock_.through(consumed - 1) : pty_link::clock::now();
    int latency_ms = config_.reply_latency_ms;
    if (kind == reply_kind::probe_answer && config_.probe_latency_ms >= 0)
        latency_ms = config_.probe_latency_ms;
    const int delay_ms = kind == reply_kind::later_reply ? config_.reply_delay_ms : 0;
    return cause_through_ + std::chrono::milliseconds(latency_ms + delay_ms);
}

phone_session::flow phone_session::wait_reply_time(reply_kind kind)
{
    const pty_link::clock::time_point due = reply_due(kind);
    if (link_.sleep_until(due) == link_status::stopped)
        return flow::stopped;
    reply_left_ = pty_link::clock::now();
    // Counts bytes already buffered or waiting on the master when the reply leaves.
    host_sent_on_ = link_.pending_input() > 0;
    // Lateness is summed only when pacing or latency is simulated; sleep_until returns at or after
    // due, so late is never negative.
    if (config_.pace_baud != 0 || config_.reply_latency_ms > 0 || config_.probe_latency_ms > 0) {
        const auto late = std::chrono::duration_cast<std::chrono::microseconds>(reply_left_ - due);
        book_.update(
            [&](emulator_report& report) { report.late_replies_us += uint64_t(late.count()); });
    }
    return flow::next;
}

phone_session::flow phone_session::flow_of(link_status status)
{
    switch (status) {
    case link_status::ok:
        return flow::next;
    case link_status::host_closed:
        return flow::host_closed;
    case link_status::stopped:
        break;
    }
    // Every status other than ok and host_closed maps to stopped.
    return flow::stopped;
}

phone_session::flow phone_session::send(const uint8_t* bytes, size_t count)
{
    return flow_of(link_.write_all(bytes, count));
}

phone_session::flow phone_session::read(uint8_t& byte)
{
    return flow_of(link_.read_byte(byte));
}

phone_session::flow phone_session::read_exact(uint8_t* destination, size_t count)
{
    return flow_of(link_.read_exact(destination, count));
}

phone_session::flow phone_session::expect(uint8_t expected, const char* what)
{
    uint8_t byte = 0;
    if (flow result = read(byte); result != flow::next)
        return result;
    if (byte == expected)
        return flow::next;
    violation(std::string(what) + ": expected " + hex_byte(expected) + ", got " + hex_byte(byte));
    return flow::aborted;
}

// Never returns next: it reads until the host closes or the phone is stopped. With a label, only
// the first stray byte is reported and later ones are dropped.
phone_session::flow phone_session::drain_until_closed(const char* unexpected)
{
    bool reported = false;
    for (;;) {
        uint8_t byte = 0;
        const flow result = read(byte);
        if (result != flow::next)
            return result;
        if (unexpected != nullptr && !reported) {
            violation(std::string(unexpected) + ": got " + hex_byte(byte));
            reported = true;
        }
    }
}

void phone_session::check_line(int expected_baud, const char* stage)
{
    termios line{};
    // Without readable line settings nothing is checked or paced.
    if (!link_.line_settings(line))
        return;
    for (const std::string& problem : line_problems(line, expected_baud))
        violation(std::string(stage) + " line: " + problem);
    // Behind an adapter the speed is the one sign of the host's stages: each is told.
    if (config_.behind_adapter)
        book_.event(std::string(stage) + " line at " +
                    std::to_string(baud_of_speed(cfgetospeed(&line))) + " baud");
    // A negative pace_baud means pacing follows the line's actual output speed, falling back to
    // expected_baud when that speed maps to no baud rate.
    if (config_.pace_baud < 0) {
        const int line_baud = baud_of_speed(cfgetospeed(&line));
        reply_clock_.set_rate(line_baud > 0 ? line_baud : expected_baud);
    }
}

bool phone_session::line_at(int baud) const
{
    termios line{};
    return link_.line_settings(line) && baud_of_speed(cfgetospeed(&line)) == baud;
}

void phone_session::hang_up()
{
    // The master is closed, so the report marks the phone as no longer linked as well as hung up.
    link_.hang_up();
    book_.update([](emulator_report& report) {
        report.hung_up = true;
        report.linked = false;
    });
}

void phone_session::violation(const std::string& text)
{
    book_.violation(text);
}
