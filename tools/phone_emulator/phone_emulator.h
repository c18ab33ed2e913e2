#pragma once

// The Q7N4 phone on the far end of the serial cable, for tests and the demo: its boot ROM
// (probe answer, boot-loader upload) and the boot loader it then runs (synchronisation,
// identity block, block download, end marker, checksum, final reply). It lives on a
// pseudo-terminal whose slave is linked as <directory>/COMn, runs on its own thread, keeps
// what it received in an emulated flash, and reports every deviation of the host from the
// exchange as a violation instead of failing.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr uint32_t phone_flash_base = 0xA0000000u; // target address of flash[0]
constexpr size_t phone_flash_size = 0x4000000;     // 64 MiB
constexpr size_t phone_boot_loader_size = 8192;    // what the boot ROM takes
constexpr size_t phone_identity_size = 256;        // the identity block
constexpr size_t phone_piece_size = 1024;          // one released piece of block data

// What goes wrong.
enum class fault_kind {
    silence,                 // the phone sends nothing more (it still takes what comes)
    wrong_byte,              // another byte in place of the due one, `count` times
    wrong_byte_then_silence, // `count` wrong bytes, then silence
    hang_up,                 // the cable is pulled: the pseudo-terminal goes away
};

// Where it goes wrong: the reply (or, for `upload`, the received data) that the fault
// replaces.
enum class fault_step {
    probe,          // 0xB0 to an "AT" probe (wrong_byte: answered probes get `value`)
    upload,         // inside the boot-loader upload, after `position` bytes of it
    upload_ack,     // 0xB1 after the upload (wrong_byte: the host must upload again)
    reopen,         // the pause between the stages, once the host has closed the port
    sync,           // 0x55 to 0xAA (wrong_byte: the host must send 0xAA again)
    identity_ready, // the ready byte 0xAA before 0x66
    identity,       // the identity block, after `position` of its bytes
    download_ready, // the ready byte 0xAA before the download's 0x00
    block_address,  // 0xAA before the address of header `block`
    block_size,     // 0x55 before the size of header `block`
    block_status,   // 0xAA before the fill status of header `block`
    block_piece,    // 0x55 before piece `position` of header `block`
    checksum,       // 0xAA before the image checksum
    final_reply,    // 0x55 + reply value (wrong_byte: `count` bytes `value` come first)
};

// Headers are counted from 0 in the order they arrive; the end marker is the header that
// follows the last block.
struct emulator_fault {
    fault_kind kind = fault_kind::silence;
    fault_step step = fault_step::probe;
    int block = 0;     // block_* steps: which header
    int position = 0;  // upload, identity: bytes passed first; block_piece: piece index
    uint8_t value = 0; // the wrong byte
    int count = 1;     // how many wrong bytes (probe, upload_ack, sync: how many times)
    int attempt = -1;  // the attempt it applies to (0 = the first), -1 = every attempt
};

struct emulator_config {
    std::string directory = "."; // where the COMn link is made
    std::string port_name = "COM4";
    int silent_probes = 0; // "AT" probes ignored before the boot ROM answers
    std::string identity = "Q7N4-KRV-TW-Z105-0-V4_10_0"; // zero padded (or cut) to 256
    std::vector<size_t> identity_pieces;                 // sizes of the writes; empty = one write
    int identity_gap_ms = 2;                             // pause between identity pieces
    uint16_t reply_value = 0x1234;                       // value of the final reply
    int reply_delay_ms = 0; // a slow phone: every reply after the probe answer waits this long
    // The cable: every byte the phone sends reaches the host this long after the host's
    // byte that caused it, the probe answer included. The phone goes on taking the host's
    // bytes meanwhile, so an answer the host no longer waits for still comes, late.
    int reply_latency_ms = 0;
    int probe_latency_ms = -1; // the probe answer's own latency; < 0 = reply_latency_ms
    // Line-rate pacing: each reply waits until the bytes the host sent before it would
    // have crossed a wire at 10 bits per byte, and the latency runs from then. 0 = off,
    // > 0 = that rate, < 0 = the rate the host set on the line.
    int pace_baud = 0;
    int min_reopen_pause_ms = 900; // a shorter pause before the 921600 reopen is reported
    std::vector<emulator_fault> faults;
    bool loop = false; // serve attempt after attempt instead of one
    // The pseudo-terminal's slave is held for good by a USB-serial adapter (a QEMU
    // usb-serial device in a guest), not opened and closed by the host's program: the
    // host's switch to the boot loader's speed stands for its reopen, and an attempt ends
    // with the final reply.
    bool behind_adapter = false;
    // Called on the emulator's thread with one line per event ("block 0xA0000000 ...").
    std::function<void(const std::string&)> on_event;
};

struct emulator_block {
    uint32_t address = 0;
    uint32_t size = 0;
    uint8_t status = 0; // 1 data, 2 all 0xFF, 3 all 0x00
};

// What the phone saw. The fields from `probes_seen` to `final_reply_sent` describe the
// current (or last) attempt and start afresh when the host opens the port for a new
// attempt; the fields after them add up over all attempts. Each field changes as soon as
// the phone has done its part: a test that has just read a reply waits with wait_until()
// (or wait_until_done()) before it looks.
struct emulator_report {
    bool running = false; // the phone's thread is serving the port
    bool linked = false;  // the COMn link exists (not after a hang-up until made again)
    bool host_open = false;

    int probes_seen = 0;
    int probes_answered = 0;
    int uploads_seen = 0;
    bool upload_xor_ok = false;         // of the last upload
    std::vector<uint8_t> boot_code;     // the last upload's 8192 bytes
    bool upload_acknowledged = false;   // 0xB1 sent
    int reopen_pause_ms = -1;           // close to reopen, between the stages
    bool sync_done = false;             // 0x77 received
    bool identity_sent = false;         // all 256 bytes written
    bool identity_acknowledged = false; // 0x55 received after them
    bool download_started = false;      // 0x00 received
    std::vector<emulator_block> blocks; // headers with their fill status, in order
    size_t data_pieces = 0;             // 1024-byte pieces received
    bool end_marker_seen = false;
    bool checksum_seen = false;
    std::array<uint8_t, 4> checksum_received{};
    std::array<uint8_t, 4> checksum_computed{}; // over the blocks as received
    bool checksum_ok = false;
    bool final_reply_sent = false; // written to the line (whether or not the host reads it)

    // Paced at a baud rate only, for timing the host: from one piece's release to the next
    // within a block (the piece's wire time, the latency, the host's turnaround and the
    // phone's own lateness). Paced or with a latency: how much later than due the phone's
    // replies left, in all.
    std::vector<uint32_t> piece_periods_us;
    uint64_t late_replies_us = 0;

    int host_opens = 0;
    int host_closes = 0;
    bool hung_up = false;
    int attempts_completed = 0;          // final reply sent, or the attempt failed
    std::vector<std::string> outcomes;   // one line per completed attempt
    std::vector<std::string> violations; // what was expected, and what came
};

class phone_emulator
{
  public:
    explicit phone_emulator(emulator_config config);
    ~phone_emulator(); // stops
    phone_emulator(const phone_emulator&) = delete;
    phone_emulator& operator=(const phone_emulator&) = delete;

    // Makes the pseudo-terminal and the COMn link (both exist when it returns true) and
    // starts the phone's thread. On false, error() tells why.
    bool start();
    // Asks the thread to end without waiting; safe from any thread, once or many times.
    void request_stop();
    // Ends the thread, closes the pseudo-terminal, removes the link.
    void stop();

    std::string link_path() const;
    std::string error() const;
    // The emulated flash, 64 MiB, 0xFF at start; target address 0xA0000000 + o is byte o.
    // Read it once wait_until_done() has returned true or after stop().
    const uint8_t* flash() const;
    emulator_report report() const;

    // True once `attempts` attempts have completed (final reply sent, or failed, or hung
    // up); false when the time runs out first or the thread has ended.
    bool wait_until_done(std::chrono::milliseconds timeout, int attempts = 1) const;
    // True once `condition` holds for the report; false on time-out or the thread's end.
    bool wait_until(const std::function<bool(const emulator_report&)>& condition,
                    std::chrono::milliseconds timeout) const;

    struct state;

  private:
    std::unique_ptr<state> state_;
};

// Names for the command line and for messages: "silence", "block_piece", ...
const char* fault_kind_name(fault_kind kind);
const char* fault_step_name(fault_step step);
// "KIND@STEP[,block=K][,position=P][,value=V][,count=N][,attempt=A]"; false on a bad text.
bool parse_fault(const std::string& text, emulator_fault& fault, std::string& error);
