// The boot ROM's side: it answers the "AT" probe at 115200 baud, takes the 8192-byte boot
// loader with its XOR check byte, and then waits for the host to close the port.

#include <algorithm>
#include <cstdio>

#include "phone_session.h"
#include "phone_wire.h"

phone_session::flow phone_session::boot_rom()
{
    stage_ = "probing";
    bool line_checked = false;
    bool awaiting_second = false;
    bool stray_reported = false;
    int answered = 0;
    for (;;) {
        uint8_t byte;
        if (flow result = read(byte); result != flow::next)
            return result;
        if (!line_checked) {
            check_line(rom_baud, "boot ROM");
            line_checked = true;
        }
        if (awaiting_second && byte == probe_second) {
            awaiting_second = false;
            const int seen = ++probes_;
            book_.update([&](emulator_report& report) { report.probes_seen = seen; });
            if (seen <= config_.silent_probes)
                continue;
            // The emulator fell behind the host (its answer is overdue and the host has sent
            // on): answer only the latest probe, so that no second answer is left waiting
            // for the host's next read. An answer still in the cable is another matter: a
            // real cable delivers it, late, whatever the host has sent since.
            if (reply_due(reply_kind::probe_answer) < pty_link::clock::now() &&
                link_.pending_input() >= 2)
                continue;
            const flow result = reply_byte(fault_step::probe, probe_answer);
            if (result == flow::wrong_sent)
                continue;
            if (result != flow::next)
                return result;
            ++answered;
            book_.update([&](emulator_report& report) { report.probes_answered = answered; });
            book_.event(probe_answer_event(seen));
            continue;
        }
        awaiting_second = byte == probe_first;
        if (awaiting_second)
            continue;
        if (byte == upload_command && answered > 0)
            return upload();
        if (!stray_reported) {
            violation("probing: expected the probe \"AT\" (0x41 0x54), got " + hex_byte(byte));
            stray_reported = true;
        }
    }
}

// "probe 3 answered (0xB0) 8.0 ms after it", and whether the host had sent on before it
// left: an answer the host may take for the next probe's.
std::string phone_session::probe_answer_event(int probe)
{
    const auto after =
        std::chrono::duration_cast<std::chrono::microseconds>(reply_left_ - cause_through_);
    char text[128];
    std::snprintf(text, sizeof text, "probe %d answered (0xB0) %.1f ms after it", probe,
                  static_cast<double>(after.count()) / 1000);
    std::string line = text;
    if (host_sent_on_)
        line += ", the host had sent on meanwhile";
    return line;
}

phone_session::flow phone_session::upload()
{
    for (;;) {
        bool check_ok = false;
        if (flow result = receive_upload(check_ok); result != flow::next)
            return result;
        if (!check_ok) {
            if (flow result = wait_reply_time(reply_kind::later_reply); result != flow::next)
                return result;
            if (flow result = send(&upload_refused, 1); result != flow::next)
                return result;
        } else {
            const flow result = reply_byte(fault_step::upload_ack, upload_taken);
            if (result == flow::next) {
                book_.update([](emulator_report& report) { report.upload_acknowledged = true; });
                book_.event("boot loader taken (0xB1)");
                upload_taken_at_ = reply_left_;
                return config_.behind_adapter ? await_speed_switch() : between_stages();
            }
            if (result != flow::wrong_sent)
                return result;
        }
        // Refused: the host sends the whole upload again.
        if (flow result = expect(upload_command, "upload: after a refusal the whole upload again");
            result != flow::next)
            return result;
    }
}

phone_session::flow phone_session::receive_upload(bool& check_ok)
{
    // 0x30 has come; the length, the boot loader and its XOR follow.
    stage_ = "the boot-loader upload";
    uint8_t length_bytes[2];
    if (flow result = read_exact(length_bytes, 2); result != flow::next)
        return result;
    const size_t length = size_t(length_bytes[0]) | size_t(length_bytes[1]) << 8;
    if (length != phone_boot_loader_size)
        violation("upload: length " + std::to_string(length) +
                  " after 0x30, expected 8192 (0x00 0x20)");
    std::vector<uint8_t> code(length);
    size_t first_part = length;
    const emulator_fault* inside = faults_.first_at(fault_step::upload);
    if (inside != nullptr)
        first_part = std::min(length, size_t(inside->position));
    if (flow result = read_exact(code.data(), first_part); result != flow::next)
        return result;
    if (inside != nullptr) {
        faults_.take(fault_step::upload);
        return stream_fault(*inside, "the upload after " + std::to_string(first_part) + " bytes");
    }
    if (flow result = read_exact(code.data() + first_part, length - first_part);
        result != flow::next)
        return result;
    uint8_t check = 0;
    if (flow result = read(check); result != flow::next)
        return result;
    uint8_t sum = 0;
    for (uint8_t byte : code)
        sum ^= byte;
    check_ok = sum == check;

    const int number = ++uploads_;
    std::vector<uint8_t> kept = code;
    kept.resize(phone_boot_loader_size, 0);
    book_.update([&](emulator_report& report) {
        report.uploads_seen = number;
        report.upload_xor_ok = check_ok;
        report.boot_code = kept;
    });
    book_.event("upload " + std::to_string(number) +
                (check_ok ? ": check byte ok" : ": check byte bad"));
    if (!previous_upload_.empty() && previous_upload_ != code)
        violation("upload: upload " + std::to_string(number) + " differs from the one before");
    previous_upload_ = code;
    if (!check_ok)
        violation("upload: check byte " + hex_byte(check) + ", the XOR of the boot loader is " +
                  hex_byte(sum));
    return flow::next;
}

phone_session::flow phone_session::await_speed_switch()
{
    // The adapter keeps the port open whatever the host does with it: the host's close and
    // reopen show only as the line's switch to 921600, set before its first byte there.
    stage_ = "the switch to 921600 baud";
    constexpr auto speed_check_period = std::chrono::milliseconds(5);
    bool reported = false;
    for (;;) {
        if (line_at(loader_baud))
            break;
        if (link_.pending_input() == 0) {
            if (link_.sleep_until(pty_link::clock::now() + speed_check_period) ==
                link_status::stopped)
                return flow::stopped;
            continue;
        }
        uint8_t byte = 0;
        if (flow result = read(byte); result != flow::next)
            return result;
        if (line_at(loader_baud)) {
            link_.unread_byte(); // the boot loader's first byte
            break;
        }
        if (!reported)
            violation("after the upload was taken (the host is to switch to 921600 baud): got " +
                      hex_byte(byte));
        reported = true;
    }
    switched_at_ = pty_link::clock::now();
    const auto pause =
        std::chrono::duration_cast<std::chrono::milliseconds>(switched_at_ - upload_taken_at_);
    book_.event("line switched to 921600 baud " + std::to_string(pause.count()) +
                " ms after the boot loader was taken");
    return flow::next;
}

phone_session::flow phone_session::between_stages()
{
    // The host closes the port now and reopens it at 921600 baud a second later.
    stage_ = "the switch to 921600 baud";
    bool reported = false;
    for (;;) {
        uint8_t byte = 0;
        const flow result = read(byte);
        if (result == flow::host_closed) {
            // The cable pulled while the host's port is closed: its reopen finds no port.
            if (const emulator_fault* pulled = faults_.take(fault_step::reopen))
                return stream_fault(*pulled, "the pause before the reopen");
            return flow::next;
        }
        if (result != flow::next)
            return result;
        if (byte == upload_command && !reported) {
            // A probe answer that reached the host late is taken by it as the answer to the
            // upload, and the host uploads once more: the same boot loader is taken again.
            bool check_ok = false;
            if (flow upload_result = receive_upload(check_ok); upload_result != flow::next)
                return upload_result == flow::host_closed ? flow::next : upload_result;
            stage_ = "the switch to 921600 baud";
            if (check_ok) {
                if (flow sent = wait_reply_time(reply_kind::later_reply); sent != flow::next)
                    return sent;
                if (flow sent = send(&upload_taken, 1); sent != flow::next)
                    return sent == flow::host_closed ? flow::next : sent;
                book_.event("boot loader taken again (0xB1)");
                continue;
            }
        }
        if (!reported)
            violation("after the upload was taken (the host is to close the port): got " +
                      hex_byte(byte));
        reported = true;
    }
}
