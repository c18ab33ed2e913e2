// The boot loader's side at 921600 baud: synchronisation, the identity block, the block
// download into the flash, the end marker, the image checksum and the final reply.

#include <algorithm>
#include <cstring>

#include "line_check.h"
#include "phone_session.h"
#include "phone_wire.h"

namespace
{

// Checksum byte p mod 4 takes every byte p of a block; pieces start at multiples of 4.
void fold_checksum(std::array<uint8_t, 4>& checksum, const uint8_t* bytes, size_t count)
{
    // XORs the bytes eight at a time into one 64-bit word. Every word starts at an index that is a
    // multiple of 8, so byte k of each word always belongs to lane k % 4; the word is spread over
    // the four lanes once at the end.
    uint64_t lanes = 0;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        lanes ^= word;
    }
    // Copies the accumulated word back out as bytes, so the lane of each byte is its place in
    // memory.
    uint8_t folded[8];
    std::memcpy(folded, &lanes, sizeof folded);
    // Byte order of the machine does not matter: byte k of the word is byte k in memory.
    for (size_t k = 0; k < 8; ++k)
        checksum[k % 4] ^= folded[k];
    // The tail starts at a multiple of 8, so i % 4 is still the lane relative to the start of
    // `bytes`. A 1024-byte piece has no tail at all.
    for (; i < count; ++i)
        checksum[i % 4] ^= bytes[i];
}

// Folds a block of `size` bytes all equal to `fill` without touching them. A lane XORed an even
// number of times with the same byte is unchanged, so only the parity of each lane's count
// matters.
void fold_fill(std::array<uint8_t, 4>& checksum, uint8_t fill, uint32_t size)
{
    for (uint32_t lane = 0; lane < 4; ++lane) {
        // Lane `lane` holds every fourth byte, plus one of the size % 4 leftover bytes when it is
        // among the first lanes. Example: size 6 gives counts 2, 2, 1, 1, so only lanes 2 and 3
        // change. For the sizes download() accepts, each lane gets 256·k bytes, an even count, so
        // a fill block leaves the checksum as it was.
        const uint32_t count = size / 4 + (lane < size % 4 ? 1 : 0);
        if (count % 2 == 1)
            checksum[lane] ^= fill;
    }
}

// Renders the identity block for the event log. It stops at the first zero byte (the padding) and
// shows each byte outside printable ASCII as '.'.
std::string identity_text(const std::array<uint8_t, phone_identity_size>& block)
{
    std::string text;
    for (uint8_t byte : block) {
        if (byte == 0)
            break;
        text += (byte >= 0x20 && byte < 0x7F) ? char(byte) : '.';
    }
    return text;
}

} // namespace

// Runs the boot loader's exchange in order: reopen check, synchronisation, identity, download,
// checksum and final reply. The first step that does not return flow::next ends the stage with its
// result.
phone_session::flow phone_session::boot_loader()
{
    stage_ = "the switch to 921600 baud";
    if (link_.wait_host_open() == link_status::stopped)
        return flow::stopped;
    // Behind an adapter, the port never closes, so the pause runs from the upload's
    // acknowledgement to the detected speed switch. Otherwise it runs from the host's close to its
    // reopen.
    const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(
        config_.behind_adapter ? switched_at_ - upload_taken_at_
                               : pty_link::clock::now() - link_.closed_at());
    const int pause_ms = static_cast<int>(pause.count());
    book_.update([&](emulator_report& report) { report.reopen_pause_ms = pause_ms; });
    // A short pause is reported as a violation but does not stop the exchange.
    if (pause_ms < config_.min_reopen_pause_ms)
        violation("reopen: the host reopened the port " + std::to_string(pause_ms) +
                  " ms after closing it; the boot loader needs 1000 ms to start");

    stage_ = "synchronisation";
    uint8_t byte = 0;
    if (flow result = read(byte); result != flow::next)
        return result;
    // Checks the line's rate only after a byte has arrived, because by then the host has set it.
    check_line(loader_baud, "boot loader");
    // A host that skips the first byte but starts with the ready byte is reported and then served.
    // Any other first byte aborts the attempt.
    if (byte == first_loader_byte) {
        if (flow result = read(byte); result != flow::next)
            return result;
    } else {
        violation("synchronisation: expected 0x20 first, got " + hex_byte(byte));
        if (byte != loader_ready)
            return flow::aborted;
    }
    if (flow result = synchronise(byte); result != flow::next)
        return result;
    if (flow result = identify(); result != flow::next)
        return result;
    if (flow result = download(); result != flow::next)
        return result;
    return finish();
}

// `answered` records only whether the latest ready byte got a correct release. After a wrong byte,
// sync_done is refused until the host has sent the ready byte again and been answered correctly.
// Any byte other than these two aborts the attempt.
phone_session::flow phone_session::synchronise(uint8_t byte)
{
    bool answered = false;
    for (;;) {
        if (byte == loader_ready) {
            const flow result = reply_byte(fault_step::sync, loader_release);
            if (result != flow::next && result != flow::wrong_sent)
                return result;
            // flow::wrong_sent means a fault replaced the release byte, so the host is expected to
            // repeat the ready byte.
            answered = result == flow::next;
        } else if (byte == sync_done && answered) {
            break;
        } else {
            violation(std::string("synchronisation: expected ") +
                      (answered ? "0x77 (or 0xAA)" : "0xAA") + ", got " + hex_byte(byte));
            return flow::aborted;
        }
        if (flow result = read(byte); result != flow::next)
            return result;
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
    // The host's request byte must follow the ready byte; anything else ends the stage with
    // expect()'s result.
    if (flow result = expect(identity_request, "identity: after the ready byte 0x66");
        result != flow::next)
        return result;
    if (flow result = send_identity(); result != flow::next)
        return result;
    // The host acknowledges the whole identity block with the release byte.
    if (flow result = expect(loader_release, "identity: after the identity block 0x55");
        result != flow::next)
        return result;
    book_.update([](emulator_report& report) { report.identity_acknowledged = true; });
    return flow::next;
}

phone_session::flow phone_session::send_identity()
{
    // Works on a copy, so a fault never alters identity_ for later attempts.
    std::array<uint8_t, phone_identity_size> block = identity_;
    size_t end = block.size();
    const emulator_fault* fault = faults_.first_at(fault_step::identity);
    if (fault != nullptr) {
        faults_.take(fault_step::identity);
        // A wrong_byte fault overwrites `count` bytes from `position`, clipped to the block, and
        // the block is then sent in full. Every other kind cuts the block at `position` and
        // applies the fault after that prefix.
        if (fault->kind == fault_kind::wrong_byte) {
            for (size_t i = fault->position;
                 i < std::min(block.size(), size_t(fault->position + fault->count)); ++i)
                block[i] = fault->value;
            fault = nullptr;
        } else {
            end = size_t(fault->position);
        }
    }
    if (flow result = wait_reply_time(reply_kind::later_reply); result != flow::next)
        return result;
    size_t sent = 0;
    // Each entry of identity_pieces caps one write. Entries that are missing or zero leave the
    // rest for a single write. Example: pieces {100, 0} and 256 bytes give writes of 100 and 156.
    for (size_t piece = 0; sent < end; ++piece) {
        size_t length = end - sent;
        if (piece < config_.identity_pieces.size() && config_.identity_pieces[piece] > 0)
            length = std::min(length, config_.identity_pieces[piece]);
        // The gap comes only between pieces, never before the first one.
        if (sent > 0 && config_.identity_gap_ms > 0 &&
            link_.sleep_until(pty_link::clock::now() +
                              std::chrono::milliseconds(config_.identity_gap_ms)) ==
                link_status::stopped)
            return flow::stopped;
        if (flow result = send(block.data() + sent, length); result != flow::next)
            return result;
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

    // Each pass handles one header: ready byte, address, release byte, size, then either the end
    // marker or a status and its block. Fault steps are indexed by this header number.
    for (int header = 0;; ++header) {
        stage_ = "header " + std::to_string(header) + " of the download";
        uint8_t word[4];
        const flow address_reply = reply_byte(fault_step::block_address, loader_ready, header);
        if (address_reply != flow::next && address_reply != flow::wrong_sent)
            return address_reply;
        if (flow result = read_exact(word, 4); result != flow::next)
            return result;
        const uint32_t address = little_endian(word);
        // After a wrong handshake byte the host ends the download, except at the end
        // marker, whose handshakes it does not check.
        if (address_reply == flow::wrong_sent && address != 0) {
            violation("download: the host sent address " + hex_word(address) + " of header " +
                      std::to_string(header) + " after a wrong byte in place of 0xAA");
            return flow::aborted;
        }
        const flow size_reply = reply_byte(fault_step::block_size, loader_release, header);
        if (size_reply != flow::next && size_reply != flow::wrong_sent)
            return size_reply;
        if (flow result = read_exact(word, 4); result != flow::next)
            return result;
        const uint32_t size = little_endian(word);
        // Only a header with both address and size zero ends the download.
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
        // Example: size 0x800 is two pieces and is accepted; 0x900 or 0 aborts the attempt.
        if (size == 0 || size % phone_piece_size != 0) {
            violation("download: header " + std::to_string(header) + " has size " + hex_word(size) +
                      ", not a whole number of 1024-byte pieces");
            return flow::aborted;
        }
        const flow status_reply = reply_byte(fault_step::block_status, loader_ready, header);
        // A wrong byte before the status must make the host give up, so the status is not read.
        if (status_reply == flow::wrong_sent)
            return host_must_give_up("the fill status of header " + std::to_string(header));
        if (status_reply != flow::next)
            return status_reply;
        uint8_t status = 0;
        if (flow result = read(status); result != flow::next)
            return result;
        if (flow result = receive_block(header, address, size, status); result != flow::next)
            return result;
    }
}

phone_session::flow phone_session::receive_block(int header, uint32_t address, uint32_t size,
                                                 uint8_t status)
{
    // Computed in 64 bits so that address offset plus size cannot wrap. Example: 0xA3FFFC00 with
    // size 0x400 ends exactly at the flash's end and is inside. An address below the base fails
    // the first test.
    const bool inside = address >= phone_flash_base &&
                        uint64_t(address - phone_flash_base) + size <= phone_flash_size;
    // An outside block is still received and checksummed, but its data goes to scratch_piece_ and
    // never into the flash.
    const size_t offset = inside ? address - phone_flash_base : 0;
    // The block is logged before its status is validated, so an invalid status still appears in
    // the report.
    book_.update([&](emulator_report& report) {
        report.blocks.push_back({address, size, status});
    });
    book_.event("block " + std::to_string(header) + ": address " + hex_word(address) + ", size " +
                hex_word(size) + ", status " + std::to_string(status));
    if (!inside)
        violation("download: block " + hex_word(address) + " + " + hex_word(size) +
                  " lies outside the flash 0xA0000000 to 0xA3FFFFFF");

    // Fill blocks carry no data on the wire. The flash is filled only when the block is inside,
    // and the checksum is always folded.
    if (status == status_erased || status == status_zero) {
        const uint8_t fill = status == status_erased ? 0xFF : 0x00;
        if (inside)
            std::memset(flash_ + offset, fill, size);
        fold_fill(checksum_, fill, size);
        return flow::next;
    }
    if (status != status_data) {
        violation("download: fill status " + hex_byte(status) + " of header " +
                  std::to_string(header) + " is none of 1, 2, 3");
        return flow::aborted;
    }
    const int pieces = static_cast<int>(size / phone_piece_size);
    int received = 0;
    std::vector<uint32_t> periods_us;
    pty_link::clock::time_point released{};
    // Flushes the pieces received so far and their periods into the report. Every exit after the
    // loop starts calls it, so a block broken off midway is still counted.
    const auto count_pieces = [&] {
        book_.update([&](emulator_report& report) {
            report.data_pieces += size_t(received);
            report.piece_periods_us.insert(report.piece_periods_us.end(), periods_us.begin(),
                                           periods_us.end());
        });
    };
    for (int piece = 0; piece < pieces; ++piece) {
        stage_ = "piece " + std::to_string(piece) + " of block " + std::to_string(header);
        flow result = reply_byte(fault_step::block_piece, loader_release, header, piece);
        if (result == flow::wrong_sent) {
            count_pieces();
            return host_must_give_up(stage_);
        }
        // A period runs from one correct release to the next; the first piece has no earlier
        // release and records none.
        if (config_.pace_baud != 0 && result == flow::next) {
            const pty_link::clock::time_point now = pty_link::clock::now();
            if (piece > 0)
                periods_us.push_back(uint32_t(
                    std::chrono::duration_cast<std::chrono::microseconds>(now - released).count()));
            released = now;
        }
        // Each piece lands at its own 1024-byte offset within the block's span of the flash.
        uint8_t* destination =
            inside ? flash_ + offset + size_t(piece) * phone_piece_size : scratch_piece_.data();
        // The piece is read only when the release byte was sent correctly; any other result ends
        // the block.
        if (result == flow::next)
            result = flow_of(link_.read_exact(destination, phone_piece_size, true));
        if (result != flow::next) {
            count_pieces();
            return result;
        }
        // Pieces start at multiples of 1024, so their lanes line up with the block's own byte
        // positions.
        fold_checksum(checksum_, destination, phone_piece_size);
        ++received;
    }
    count_pieces();
    return flow::next;
}

// Reads the host's 4-byte checksum and compares it with checksum_, which download() built up over
// every block, fill blocks included. The result is only reported; the final reply is sent either
// way.
phone_session::flow phone_session::finish()
{
    stage_ = "the checksum";
    // The host does not check this ready byte either.
    if (flow result = reply_byte(fault_step::checksum, loader_ready);
        result != flow::next && result != flow::wrong_sent)
        return result;
    // Read as four raw bytes, matching checksum_'s lanes 0 to 3. The event prints them as a
    // little-endian word.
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
    book_.event(std::string(ok ? "checksum ok: " : "checksum bad: ") +
                hex_word(little_endian(received.data())) +
                (ok ? "" : ", computed " + hex_word(little_endian(checksum_.data()))));

    stage_ = "the final reply";
    // The release byte, then reply_value low byte first. Example: 0x1234 is sent as 0x34 0x12
    // after the release byte.
    const uint8_t final_reply[3] = {loader_release, uint8_t(config_.reply_value & 0xFF),
                                    uint8_t(config_.reply_value >> 8)};
    if (flow result = reply(fault_step::final_reply, final_reply, sizeof final_reply);
        result != flow::next)
        return result;
    book_.update([](emulator_report& report) { report.final_reply_sent = true; });
    book_.event("final reply sent: 0x55 " + hex_byte(final_reply[1]) + " " +
                hex_byte(final_reply[2]));
    return flow::next;
}
