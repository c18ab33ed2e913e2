#include "phone_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "line_check.h"

namespace {

// The boot ROM.
constexpr uint8_t probe_first = 0x41;   // 'A'
constexpr uint8_t probe_second = 0x54;  // 'T'
constexpr uint8_t probe_answer = 0xB0;
constexpr uint8_t upload_command = 0x30;
constexpr uint8_t upload_taken = 0xB1;
constexpr uint8_t upload_refused = 0xE1;  // any byte but 0xB1 makes the host upload again
constexpr int rom_baud = 115200;

// The boot loader.
constexpr uint8_t first_loader_byte = 0x20;
constexpr uint8_t loader_ready = 0xAA;
constexpr uint8_t loader_release = 0x55;
constexpr uint8_t sync_done = 0x77;
constexpr uint8_t identity_request = 0x66;
constexpr uint8_t download_request = 0x00;
constexpr int loader_baud = 921600;

constexpr uint8_t status_data = 1;
constexpr uint8_t status_erased = 2;
constexpr uint8_t status_zero = 3;

std::string hex_byte(uint8_t byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

std::string hex_word(uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", word);
    return text;
}

uint32_t little_endian(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

// Checksum byte p mod 4 takes every byte p of a block; pieces start at multiples of 4.
void fold_checksum(std::array<uint8_t, 4>& checksum, const uint8_t* bytes, size_t count)
{
    uint64_t lanes = 0;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        lanes ^= word;
    }
    uint8_t folded[8];
    std::memcpy(folded, &lanes, sizeof folded);
    // Byte order of the machine does not matter: byte k of the word is byte k in memory.
    for (size_t k = 0; k < 8; ++k) checksum[k % 4] ^= folded[k];
    for (; i < count; ++i) checksum[i % 4] ^= bytes[i];
}

void fold_fill(std::array<uint8_t, 4>& checksum, uint8_t fill, uint32_t size)
{
    for (uint32_t lane = 0; lane < 4; ++lane) {
        const uint32_t count = size / 4 + (lane < size % 4 ? 1 : 0);
        if (count % 2 == 1) checksum[lane] ^= fill;
    }
}

std::string identity_text(const std::array<uint8_t, phone_identity_size>& block)
{
    std::string text;
    for (uint8_t byte : block) {
        if (byte == 0) break;
        text += (byte >= 0x20 && byte < 0x7F) ? char(byte) : '.';
    }
    return text;
}

} // namespace

phone_session::phone_session(const emulator_config& config, pty_link& link, uint8_t* flash,
                             report_book& book)
    : config_(config), link_(link), flash_(flash), book_(book), faults_(config.faults),
      scratch_piece_(phone_piece_size)
{
    const size_t length = std::min(config.identity.size(), phone_identity_size);
    std::memcpy(identity_.data(), config.identity.data(), length);
    reply_clock_.set_delay(std::chrono::milliseconds(config.reply_delay_ms));
    reply_clock_.set_rate(config.pace_baud > 0 ? config.pace_baud : 0);
    link_.on_received = [this](size_t count, pty_link::clock::time_point at) {
        reply_clock_.received(count, at);
    };
    link_.on_host_change = [this](bool opened) {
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
    faults_.begin_attempt(attempt);
    probes_ = uploads_ = 0;
    previous_upload_.clear();
    checksum_ = {};
    stage_ = "probing";
    if (link_.wait_host_open() == link_status::stopped) return false;
    book_.update([](emulator_report& report) {
        emulator_report fresh;
        fresh.running = report.running;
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
    if (result == flow::next) result = boot_loader();
    if (result == flow::stopped) return false;

    std::string outcome;
    const std::string stage = stage_;
    if (result == flow::next) {
        outcome = book_.snapshot().checksum_ok ? "final reply sent, checksum ok"
                                               : "final reply sent, checksum bad";
    } else if (result == flow::host_closed) {
        outcome = "host closed the port during " + stage;
    } else if (result == flow::hung_up) {
        outcome = "hung up during " + stage;
    } else {
        // Silent or confused: the phone waits for the host to give up.
        if (drain_until_closed(nullptr) == flow::stopped) return false;
        outcome = (result == flow::silent ? "silent during " : "stopped after a violation during ") +
                  stage + ", then the host closed the port";
    }
    book_.update([&](emulator_report& report) {
        report.attempts_completed += 1;
        report.outcomes.push_back(outcome);
    });
    book_.event("attempt " + std::to_string(attempt + 1) + " ended: " + outcome);

    if (result == flow::next) {
        stage_ = "after the final reply";
        if (drain_until_closed("after the final reply") == flow::stopped) return false;
    }
    return true;
}

void phone_session::idle()
{
    while (link_.wait_host_open() == link_status::ok) {
        uint8_t byte;
        while (link_.read_byte(byte) == link_status::ok) {
        }
    }
}

phone_session::flow phone_session::boot_rom()
{
    stage_ = "probing";
    bool line_checked = false;
    bool awaiting_second = false;
    bool stray_reported = false;
    int answered = 0;
    for (;;) {
        uint8_t byte;
        if (flow result = read(byte); result != flow::next) return result;
        if (!line_checked) {
            check_line(rom_baud, "boot ROM");
            line_checked = true;
        }
        if (awaiting_second && byte == probe_second) {
            awaiting_second = false;
            const int seen = ++probes_;
            book_.update([&](emulator_report& report) { report.probes_seen = seen; });
            if (seen <= config_.silent_probes) continue;
            const flow result = reply_byte(fault_step::probe, probe_answer);
            if (result == flow::wrong_sent) continue;
            if (result != flow::next) return result;
            ++answered;
            book_.update([&](emulator_report& report) { report.probes_answered = answered; });
            if (answered == 1) book_.event("probe " + std::to_string(seen) + " answered (0xB0)");
            continue;
        }
        awaiting_second = byte == probe_first;
        if (awaiting_second) continue;
        if (byte == upload_command && answered > 0) return upload();
        if (!stray_reported) {
            violation("probing: expected the probe \"AT\" (0x41 0x54), got " + hex_byte(byte));
            stray_reported = true;
        }
    }
}

phone_session::flow phone_session::upload()
{
    for (;;) {
        stage_ = "the boot-loader upload";
        uint8_t length_bytes[2];
        if (flow result = read_exact(length_bytes, 2); result != flow::next) return result;
        const size_t length = size_t(length_bytes[0]) | size_t(length_bytes[1]) << 8;
        if (length != phone_boot_loader_size)
            violation("upload: length " + std::to_string(length) +
                      " after 0x30, expected 8192 (0x00 0x20)");
        std::vector<uint8_t> code(length);
        size_t first_part = length;
        const emulator_fault* inside = faults_.first_at(fault_step::upload);
        if (inside != nullptr) first_part = std::min(length, size_t(inside->position));
        if (flow result = read_exact(code.data(), first_part); result != flow::next) return result;
        if (inside != nullptr) {
            faults_.take(fault_step::upload);
            return stream_fault(*inside, "the upload after " + std::to_string(first_part) +
                                             " bytes");
        }
        if (flow result = read_exact(code.data() + first_part, length - first_part);
            result != flow::next)
            return result;
        uint8_t check = 0;
        if (flow result = read(check); result != flow::next) return result;
        uint8_t sum = 0;
        for (uint8_t byte : code) sum ^= byte;

        const int number = ++uploads_;
        std::vector<uint8_t> kept = code;
        kept.resize(phone_boot_loader_size, 0);
        book_.update([&](emulator_report& report) {
            report.uploads_seen = number;
            report.upload_xor_ok = sum == check;
            report.boot_code = kept;
        });
        book_.event("upload " + std::to_string(number) +
                    (sum == check ? ": check byte ok" : ": check byte bad"));
        if (!previous_upload_.empty() && previous_upload_ != code)
            violation("upload: upload " + std::to_string(number) + " differs from the one before");
        previous_upload_ = code;

        if (sum != check) {
            violation("upload: check byte " + hex_byte(check) +
                      ", the XOR of the boot loader is " + hex_byte(sum));
            if (flow result = wait_reply_time(true); result != flow::next) return result;
            if (flow result = send(&upload_refused, 1); result != flow::next) return result;
        } else {
            const flow result = reply_byte(fault_step::upload_ack, upload_taken);
            if (result == flow::next) {
                book_.update([](emulator_report& report) { report.upload_acknowledged = true; });
                book_.event("boot loader taken (0xB1)");
                return between_stages();
            }
            if (result != flow::wrong_sent) return result;
        }
        // Refused: the host sends the whole upload again.
        stage_ = "the boot-loader upload";
        if (flow result = expect(upload_command, "upload: after a refusal the whole upload again");
            result != flow::next)
            return result;
    }
}

phone_session::flow phone_session::between_stages()
{
    // The host closes the port now and reopens it at 921600 baud a second later.
    stage_ = "the switch to 921600 baud";
    const flow result = drain_until_closed("after the upload was taken (the host is to close the port)");
    if (result == flow::host_closed) return flow::next;
    return result;
}

phone_session::flow phone_session::boot_loader()
{
    stage_ = "the switch to 921600 baud";
    if (link_.wait_host_open() == link_status::stopped) return flow::stopped;
    const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(
        pty_link::clock::now() - link_.closed_at());
    const int pause_ms = static_cast<int>(pause.count());
    book_.update([&](emulator_report& report) { report.reopen_pause_ms = pause_ms; });
    if (pause_ms < config_.min_reopen_pause_ms)
        violation("reopen: the host reopened the port " + std::to_string(pause_ms) +
                  " ms after closing it; the boot loader needs 1000 ms to start");

    stage_ = "synchronisation";
    uint8_t byte = 0;
    if (flow result = read(byte); result != flow::next) return result;
    check_line(loader_baud, "boot loader");
    if (byte == first_loader_byte) {
        if (flow result = read(byte); result != flow::next) return result;
    } else {
        violation("synchronisation: expected 0x20 first, got " + hex_byte(byte));
        if (byte != loader_ready) return flow::aborted;
    }
    if (flow result = synchronise(byte); result != flow::next) return result;
    if (flow result = identify(); result != flow::next) return result;
    if (flow result = download(); result != flow::next) return result;
    return finish();
}

phone_session::flow phone_session::synchronise(uint8_t byte)
{
    bool answered = false;
    for (;;) {
        if (byte == loader_ready) {
            const flow result = reply_byte(fault_step::sync, loader_release);
            if (result != flow::next && result != flow::wrong_sent) return result;
            answered = result == flow::next;
        } else if (byte == sync_done && answered) {
            break;
        } else {
            violation(std::string("synchronisation: expected ") +
                      (answered ? "0x77 (or 0xAA)" : "0xAA") + ", got " + hex_byte(byte));
            return flow::aborted;
        }
        if (flow result = read(byte); result != flow::next) return result;
    }
    book_.update([](emulator_report& report) { report.sync_done = true; });
    book_.event("synchronised at 921600 (0x77)");
    return flow::next;
}

phone_session::flow phone_session::identify()
{
    stage_ = "the identity exchange";
    // The host does not check the ready byte: a wrong one changes nothing.
    if (flow result = reply_byte(fault_step::identity_ready, loader_ready);
        result != flow::next && result != flow::wrong_sent)
        return result;
    if (flow result = expect(identity_request, "identity: after the ready byte 0x66");
        result != flow::next)
        return result;
    if (flow result = send_identity(); result != flow::next) return result;
    if (flow result = expect(loader_release, "identity: after the identity block 0x55");
        result != flow::next)
        return result;
    book_.update([](emulator_report& report) { report.identity_acknowledged = true; });
    return flow::next;
}

phone_session::flow phone_session::send_identity()
{
    std::array<uint8_t, phone_identity_size> block = identity_;
    size_t end = block.size();
    const emulator_fault* fault = faults_.first_at(fault_step::identity);
    if (fault != nullptr) {
        faults_.take(fault_step::identity);
        if (fault->kind == fault_kind::wrong_byte) {
            for (size_t i = fault->position; i < std::min(block.size(), size_t(fault->position + fault->count)); ++i)
                block[i] = fault->value;
            fault = nullptr;
        } else {
            end = size_t(fault->position);
        }
    }
    if (flow result = wait_reply_time(true); result != flow::next) return result;
    size_t sent = 0;
    for (size_t piece = 0; sent < end; ++piece) {
        size_t length = end - sent;
        if (piece < config_.identity_pieces.size() && config_.identity_pieces[piece] > 0)
            length = std::min(length, config_.identity_pieces[piece]);
        if (sent > 0 && config_.identity_gap_ms > 0 &&
            link_.sleep_until(pty_link::clock::now() +
                              std::chrono::milliseconds(config_.identity_gap_ms)) ==
                link_status::stopped)
            return flow::stopped;
        if (flow result = send(block.data() + sent, length); result != flow::next) return result;
        sent += length;
    }
    if (fault != nullptr)
        return stream_fault(*fault, "the identity block after " + std::to_string(end) + " bytes");
    book_.update([](emulator_report& report) { report.identity_sent = true; });
    book_.event("identity sent: \"" + identity_text(block) + "\"");
    return flow::next;
}

phone_session::flow phone_session::download()
{
    stage_ = "the start of the download";
    if (flow result = reply_byte(fault_step::download_ready, loader_ready);
        result != flow::next && result != flow::wrong_sent)
        return result;
    if (flow result = expect(download_request, "download: after the ready byte 0x00");
        result != flow::next)
        return result;
    book_.update([](emulator_report& report) { report.download_started = true; });
    book_.event("download started");

    for (int header = 0;; ++header) {
        stage_ = "header " + std::to_string(header) + " of the download";
        uint8_t word[4];
        const flow address_reply = reply_byte(fault_step::block_address, loader_ready, header);
        if (address_reply != flow::next && address_reply != flow::wrong_sent) return address_reply;
        if (flow result = read_exact(word, 4); result != flow::next) return result;
        const uint32_t address = little_endian(word);
        // After a wrong handshake byte the host ends the download, except at the end
        // marker, whose handshakes it does not check.
        if (address_reply == flow::wrong_sent && address != 0) {
            violation("download: the host sent address " + hex_word(address) + " of header " +
                      std::to_string(header) + " after a wrong byte in place of 0xAA");
            return flow::aborted;
        }
        const flow size_reply = reply_byte(fault_step::block_size, loader_release, header);
        if (size_reply != flow::next && size_reply != flow::wrong_sent) return size_reply;
        if (flow result = read_exact(word, 4); result != flow::next) return result;
        const uint32_t size = little_endian(word);
        const bool end_marker = address == 0 && size == 0;
        if (!end_marker && (address_reply == flow::wrong_sent || size_reply == flow::wrong_sent)) {
            violation("download: the host went on with header " + std::to_string(header) +
                      " after a wrong handshake byte");
            return flow::aborted;
        }
        if (end_marker) {
            book_.update([](emulator_report& report) { report.end_marker_seen = true; });
            book_.event("end marker");
            return flow::next;
        }
        if (size == 0 || size % phone_piece_size != 0) {
            violation("download: header " + std::to_string(header) + " has size " +
                      hex_word(size) + ", not a whole number of 1024-byte pieces");
            return flow::aborted;
        }
        const flow status_reply = reply_byte(fault_step::block_status, loader_ready, header);
        if (status_reply == flow::wrong_sent)
            return host_must_give_up("the fill status of header " + std::to_string(header));
        if (status_reply != flow::next) return status_reply;
        uint8_t status = 0;
        if (flow result = read(status); result != flow::next) return result;
        if (flow result = receive_block(header, address, size, status); result != flow::next)
            return result;
    }
}

phone_session::flow phone_session::receive_block(int header, uint32_t address, uint32_t size,
                                                 uint8_t status)
{
    const bool inside = address >= phone_flash_base &&
                        uint64_t(address - phone_flash_base) + size <= phone_flash_size;
    const size_t offset = inside ? address - phone_flash_base : 0;
    book_.update([&](emulator_report& report) { report.blocks.push_back({address, size, status}); });
    book_.event("block " + std::to_string(header) + ": address " + hex_word(address) + ", size " +
                hex_word(size) + ", status " + std::to_string(status));
    if (!inside)
        violation("download: block " + hex_word(address) + " + " + hex_word(size) +
                  " lies outside the flash 0xA0000000 to 0xA3FFFFFF");

    if (status == status_erased || status == status_zero) {
        const uint8_t fill = status == status_erased ? 0xFF : 0x00;
        if (inside) std::memset(flash_ + offset, fill, size);
        fold_fill(checksum_, fill, size);
        return flow::next;
    }
    if (status != status_data) {
        violation("download: fill status " + hex_byte(status) + " of header " +
                  std::to_string(header) + " is none of 1, 2, 3");
        return flow::aborted;
    }
    const int pieces = static_cast<int>(size / phone_piece_size);
    for (int piece = 0; piece < pieces; ++piece) {
        stage_ = "piece " + std::to_string(piece) + " of block " + std::to_string(header);
        const flow release = reply_byte(fault_step::block_piece, loader_release, header, piece);
        if (release == flow::wrong_sent) return host_must_give_up(stage_);
        if (release != flow::next) return release;
        uint8_t* destination =
            inside ? flash_ + offset + size_t(piece) * phone_piece_size : scratch_piece_.data();
        if (flow result = read_exact(destination, phone_piece_size); result != flow::next)
            return result;
        fold_checksum(checksum_, destination, phone_piece_size);
        book_.update([](emulator_report& report) { report.data_pieces += 1; });
    }
    return flow::next;
}

phone_session::flow phone_session::finish()
{
    stage_ = "the checksum";
    // The host does not check this ready byte either.
    if (flow result = reply_byte(fault_step::checksum, loader_ready);
        result != flow::next && result != flow::wrong_sent)
        return result;
    std::array<uint8_t, 4> received{};
    if (flow result = read_exact(received.data(), received.size()); result != flow::next)
        return result;
    const bool ok = received == checksum_;
    book_.update([&](emulator_report& report) {
        report.checksum_seen = true;
        report.checksum_received = received;
        report.checksum_computed = checksum_;
        report.checksum_ok = ok;
    });
    book_.event(std::string(ok ? "checksum ok: " : "checksum bad: ") + hex_word(little_endian(received.data())) +
                (ok ? "" : ", computed " + hex_word(little_endian(checksum_.data()))));

    stage_ = "the final reply";
    const uint8_t final_reply[3] = {loader_release, uint8_t(config_.reply_value & 0xFF),
                                    uint8_t(config_.reply_value >> 8)};
    if (flow result = reply(fault_step::final_reply, final_reply, sizeof final_reply);
        result != flow::next)
        return result;
    book_.update([](emulator_report& report) { report.final_reply_sent = true; });
    book_.event("final reply sent: 0x55 " + hex_byte(final_reply[1]) + " " + hex_byte(final_reply[2]));
    return flow::next;
}

phone_session::flow phone_session::reply(fault_step step, const uint8_t* bytes, size_t count,
                                         int block, int position)
{
    const emulator_fault* fault = faults_.take(step, block, position);
    // The probe's answer is the ROM's own quick reply; only the wire paces it.
    if (flow result = wait_reply_time(step != fault_step::probe); result != flow::next)
        return result;
    if (fault == nullptr) return send(bytes, count);

    std::string where = fault_step_name(step);
    if (step == fault_step::block_address || step == fault_step::block_size ||
        step == fault_step::block_status || step == fault_step::block_piece)
        where += " of header " + std::to_string(block);
    if (step == fault_step::block_piece) where += ", piece " + std::to_string(position);

    if (fault->kind == fault_kind::wrong_byte) {
        book_.event("fault: " + hex_byte(fault->value) + " in place of " + hex_byte(bytes[0]) +
                    " at " + where);
        if (step == fault_step::final_reply) {
            // The wrong bytes come first, then the real reply.
            std::vector<uint8_t> out(size_t(fault->count), fault->value);
            out.insert(out.end(), bytes, bytes + count);
            return send(out.data(), out.size());
        }
        const flow result = send(&fault->value, 1);
        return result == flow::next ? flow::wrong_sent : result;
    }
    return stream_fault(*fault, where);
}

phone_session::flow phone_session::stream_fault(const emulator_fault& fault, const std::string& where)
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
    const flow result = read(byte);
    if (result != flow::next) return result;
    violation("download: the host went on (" + hex_byte(byte) + ") after a wrong byte before " +
              what);
    return flow::aborted;
}

phone_session::flow phone_session::wait_reply_time(bool delayed)
{
    return link_.sleep_until(reply_clock_.due(delayed)) == link_status::stopped ? flow::stopped
                                                                                 : flow::next;
}

namespace {
template <typename flow_type> flow_type flow_of(link_status status)
{
    switch (status) {
    case link_status::ok:
        return flow_type::next;
    case link_status::host_closed:
        return flow_type::host_closed;
    case link_status::stopped:
        break;
    }
    return flow_type::stopped;
}
} // namespace

phone_session::flow phone_session::send(const uint8_t* bytes, size_t count)
{
    return flow_of<flow>(link_.write_all(bytes, count));
}

phone_session::flow phone_session::read(uint8_t& byte)
{
    return flow_of<flow>(link_.read_byte(byte));
}

phone_session::flow phone_session::read_exact(uint8_t* destination, size_t count)
{
    return flow_of<flow>(link_.read_exact(destination, count));
}

phone_session::flow phone_session::expect(uint8_t expected, const char* what)
{
    uint8_t byte = 0;
    if (flow result = read(byte); result != flow::next) return result;
    if (byte == expected) return flow::next;
    violation(std::string(what) + ": expected " + hex_byte(expected) + ", got " + hex_byte(byte));
    return flow::aborted;
}

phone_session::flow phone_session::drain_until_closed(const char* unexpected)
{
    bool reported = false;
    for (;;) {
        uint8_t byte = 0;
        const flow result = read(byte);
        if (result != flow::next) return result;
        if (unexpected != nullptr && !reported) {
            violation(std::string(unexpected) + ": got " + hex_byte(byte));
            reported = true;
        }
    }
}

void phone_session::check_line(int expected_baud, const char* stage)
{
    termios line{};
    if (!link_.line_settings(line)) return;
    for (const std::string& problem : line_problems(line, expected_baud))
        violation(std::string(stage) + " line: " + problem);
    if (config_.pace_baud < 0) {
        const int line_baud = baud_of_speed(cfgetospeed(&line));
        reply_clock_.set_rate(line_baud > 0 ? line_baud : expected_baud);
    }
}

void phone_session::hang_up()
{
    link_.hang_up();
    book_.update([](emulator_report& report) { report.hung_up = true; });
}

void phone_session::violation(const std::string& text) { book_.violation(text); }
