// Catching the boot ROM at 115200 baud, uploading the boot loader, and opening
// the loader connection at 921600 baud.

#include "connect.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "image.h"
#include "port_lock.h"
#include "progress_values.h"
#include "result_codes.h"
#include "serial_failure.h"

namespace
{

constexpr uint8_t PROBE_ANSWER = 0xB0;
constexpr uint8_t UPLOAD_ACCEPTED = 0xB1;
constexpr uint8_t UPLOAD_COMMAND = 0x30;
constexpr uint8_t SYNC_REQUEST = 0xAA;
constexpr uint8_t SYNC_ANSWER = 0x55;
constexpr uint8_t SYNC_DONE = 0x77;
constexpr std::size_t UPLOAD_WRITE_SIZE = 8;

std::atomic<int> probe_period_us{DEFAULT_PROBE_PERIOD_US};
std::atomic<int> probe_attempts{PROBE_ATTEMPTS};
std::atomic<boot_rom_answered_fn> boot_rom_answered_callback{nullptr};

using steady = std::chrono::steady_clock;

void send_command(port_handle handle, uint8_t command)
{
    tx_buf[0] = command;
    plain_write(handle, tx_buf, 1);
}

// One-byte reads into rx_buf until one brings a byte. False when the phone stays
// silent until `deadline` or the line is gone.
bool await_reply_byte(port_handle handle, steady::time_point deadline)
{
    for (;;) {
        if (wait_rx_data_until(handle, deadline) != serial_wait_result::ready)
            return false;
        if (plain_read(handle, rx_buf, 1).count >= 1)
            return true;
        if (steady::now() >= deadline || line_gone(handle))
            return false;
    }
}

steady::time_point reply_limit_from_now()
{
    return steady::now() + std::chrono::milliseconds(reply_limit_ms());
}

// The answer to this attempt's probe: reads until 0xB0 comes or the attempt's time is
// up. A cable delivers a reply several milliseconds late, so the answer gets the whole
// rest of the attempt, not just the first millisecond; other bytes (an echo of the
// probe, say) are passed over.
bool probe_answered(port_handle handle, steady::time_point attempt_end)
{
    const steady::time_point read_end =
        std::max(attempt_end, steady::now() + std::chrono::milliseconds(1));
    for (;;) {
        // No byte means the time is up or the line failed: either way this attempt is over.
        if (read_once_until(handle, rx_buf, 1, read_end) == 0)
            return false;
        if (rx_buf[0] == PROBE_ANSWER)
            return true;
    }
}

// The fixed second between the two lines, the port closed. An adapter unplugged
// meanwhile takes its device with it: that ends the attempt at once, not after the pause.
bool pause_with_port_present(const char* port_name)
{
    constexpr auto pause = std::chrono::milliseconds(1000);
    constexpr auto look_every = std::chrono::milliseconds(50);
    const steady::time_point end = steady::now() + pause;
    for (steady::time_point now = steady::now(); now < end; now = steady::now()) {
        if (!port_present(port_name))
            return false;
        std::this_thread::sleep_for(std::min<steady::duration>(look_every, end - now));
    }
    return true;
}

uint8_t boot_code_xor()
{
    uint8_t check = 0;
    for (uint32_t i = 0; i < boot_code_length; ++i)
        check ^= boot_code[i];
    return check;
}

} // namespace

void set_probe_period_us(int microseconds)
{
    probe_period_us.store(microseconds);
}

void set_probe_attempts(int attempts)
{
    probe_attempts.store(attempts);
}

void set_boot_rom_answered_callback(boot_rom_answered_fn callback)
{
    boot_rom_answered_callback.store(callback);
}

int32_t probe_boot_rom(port_handle handle, int port_index)
{
    // Without a port table entry there is no active flag: nothing may run.
    port_entry* entry = port_entry_at(port_index);
    // Attempts are paced so that 1500 of them leave the user time to switch the phone on.
    const auto period = std::chrono::microseconds(probe_period_us.load());
    const int attempts = probe_attempts.load();
    for (long long attempt = 1; attempts == PROBE_UNTIL_CANCELLED || attempt <= attempts;
         ++attempt) {
        const steady::time_point attempt_end = steady::now() + period;
        discard_input(handle);
        tx_buf[0] = 'A';
        tx_buf[1] = 'T';
        write_all(handle, tx_buf, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool answered = probe_answered(handle, attempt_end);
        // A cancel wins even over an answer that came in this very attempt.
        if (entry == nullptr || entry->active.load() == 0) {
            close_port(handle);
            return RESULT_CANCELLED;
        }
        if (answered)
            return RESULT_OK;
        // Unlike the original probe, which let failed calls pass as unanswered attempts,
        // a dead line ends the probe at once: a pulled cable is not a phone still
        // switching on, and 1500 attempts against it would only keep the user waiting.
        if (line_gone(handle)) {
            close_port(handle);
            return RESULT_LINE_GONE;
        }
        std::this_thread::sleep_until(attempt_end); // the read ended early on a failed line
    }
    close_port(handle);
    return RESULT_NO_BOOT_ROM;
}

int32_t upload_boot_loader(port_handle handle)
{
    // A ROM that refuses every upload would otherwise be sent the boot loader forever.
    const steady::time_point give_up = reply_limit_from_now();
    for (;;) {
        // 0x30, then the length 8192 little-endian; 0x20 stays in tx_buf for the
        // first byte at 921600 baud.
        send_command(handle, UPLOAD_COMMAND);
        send_command(handle, 0x00);
        send_command(handle, 0x20);
        for (uint32_t at = 0; at < boot_code_length; at += UPLOAD_WRITE_SIZE)
            plain_write(handle, boot_code + at, UPLOAD_WRITE_SIZE);
        const uint8_t check = boot_code_xor();
        plain_write(handle, &check, 1);

        // 0xB0 is never a verdict: it is the answer to an earlier probe that the cable
        // delivered late, and the verdict is still to come. A deliberate departure from
        // the original program, which takes every byte but 0xB1 as a refusal and sends
        // the whole boot loader again: there a late probe answer sends it a second time
        // into a ROM that may already be judging the first.
        do {
            if (!await_reply_byte(handle, give_up))
                return silence_result(handle);
        } while (rx_buf[0] == PROBE_ANSWER);
        if (rx_buf[0] == UPLOAD_ACCEPTED)
            return RESULT_OK;
        // The ROM refused the boot loader: send all of it again.
        if (steady::now() >= give_up)
            return RESULT_PHONE_SILENT;
    }
}

int32_t open_loader_connection(const char* port_name, int port_index)
{
    const port_handle handle = open_port(port_name, line_profile::loader_line);
    if (handle == NO_PORT_HANDLE)
        return RESULT_PORT_NOT_OPENED;
    // The boot loader expects 0x20 first: the byte the upload header left in tx_buf.
    send_command(handle, 0x20);
    // Wrong answers to 0xAA end the synchronisation after the same limit as silence.
    const steady::time_point give_up = reply_limit_from_now();
    for (;;) {
        send_command(handle, SYNC_REQUEST);
        if (!await_reply_byte(handle, give_up)) {
            const int32_t result = silence_result(handle);
            close_port(handle);
            return result;
        }
        if (rx_buf[0] == SYNC_ANSWER)
            break;
        if (steady::now() >= give_up) {
            close_port(handle);
            return RESULT_PHONE_SILENT;
        }
    }
    send_command(handle, SYNC_DONE);
    loader_port.store(port_index);
    loader_handle.store(handle);
    return RESULT_OK;
}

int32_t connect_phone(const char* port_name)
{
    const int index = port_index(port_name);
    port_entry* const entry = port_entry_at(index);
    serial_forget_failure(); // the system's words belong to this attempt only
    // Nothing is touched unless the engine is set up and holds a boot loader
    // that loaded cleanly: a damaged one never goes into a phone.
    if (engine_ready != 1 || !boot_code_clean)
        return RESULT_NOT_READY;
    // A name without a port table entry has no active flag to cancel by.
    if (entry == nullptr)
        return RESULT_PORT_NOT_OPENED;
    // The port stays this program's through the pause below, when no handle holds it;
    // the attempt's end (close_connection) lets it go.
    if (!port_lock_take(port_name))
        return RESULT_PORT_NOT_OPENED;
    entry->active.store(1);

    const port_handle rom_handle = open_port(port_name, line_profile::rom_line);
    if (rom_handle == NO_PORT_HANDLE)
        return RESULT_PORT_NOT_OPENED;
    const progress_callback_fn callback = entry->progress_callback.load();
    if (callback != nullptr)
        callback(PROGRESS_CONNECT_STARTED);

    int32_t result = probe_boot_rom(rom_handle, index); // closes the port on failure
    if (result != RESULT_OK)
        return result;
    if (const boot_rom_answered_fn answered = boot_rom_answered_callback.load())
        answered();
    result = upload_boot_loader(rom_handle);
    close_port(rom_handle);
    if (result != RESULT_OK)
        return result;
    if (!pause_with_port_present(port_name))
        return RESULT_LINE_GONE;

    // No report of success here: 257 tells the window that the whole update is done,
    // and the identity check and the download are still to come.
    return open_loader_connection(port_name, index);
}
