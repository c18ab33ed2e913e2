// Catching the boot ROM at 115200 baud, uploading the boot loader, and opening
// the loader connection at 921600 baud.

#include "connect.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "image.h"
#include "result_codes.h"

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

std::chrono::steady_clock::time_point monotonic_now()
{
    return std::chrono::steady_clock::now();
}

std::chrono::steady_clock::time_point add_us(std::chrono::steady_clock::time_point at,
                                             long microseconds)
{
    return at + std::chrono::microseconds(microseconds);
}

void sleep_until(std::chrono::steady_clock::time_point deadline)
{
    std::this_thread::sleep_until(deadline);
}

void send_command(port_handle handle, uint8_t command)
{
    tx_buf[0] = command;
    plain_write(handle, tx_buf, 1);
}

// One-byte reads into rx_buf until one brings a byte. False when the phone
// stays silent for the reply limit or hangs up.
bool await_reply_byte(port_handle handle)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(reply_limit_ms());
    for (;;) {
        if (!wait_rx_data(handle))
            return false;
        if (plain_read(handle, rx_buf, 1).count >= 1)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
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

int32_t probe_boot_rom(port_handle handle, int port_index)
{
    // Without a port table entry there is no active flag: nothing may run.
    port_entry* entry =
        port_index >= 0 && port_index < PORT_TABLE_SIZE ? &port_table[port_index] : nullptr;
    for (int attempt = 1; attempt <= PROBE_ATTEMPTS; ++attempt) {
        const auto next_attempt = add_us(monotonic_now(), probe_period_us.load());
        discard_input(handle);
        tx_buf[0] = 'A';
        tx_buf[1] = 'T';
        write_all(handle, tx_buf, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::size_t received = read_once(handle, rx_buf, 1);
        // A cancel wins even over an answer that came in this very attempt.
        if (entry == nullptr || entry->active.load() == 0) {
            close_port(handle);
            return RESULT_CANCELLED;
        }
        if (received >= 1 && rx_buf[0] == PROBE_ANSWER)
            return RESULT_OK;
        // Pace the attempts so that 1500 of them leave the user time to switch
        // the phone on.
        if (attempt < PROBE_ATTEMPTS)
            sleep_until(next_attempt);
    }
    close_port(handle);
    return RESULT_NO_BOOT_ROM;
}

int32_t upload_boot_loader(port_handle handle)
{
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

        if (!await_reply_byte(handle))
            return RESULT_PHONE_SILENT;
        if (rx_buf[0] == UPLOAD_ACCEPTED)
            return RESULT_OK;
        // The ROM refused the boot loader: send all of it again.
    }
}

int32_t open_loader_connection(const char* port_name, int port_index)
{
    const port_handle handle = open_port(port_name, line_profile::loader_line);
    if (handle == NO_PORT_HANDLE)
        return RESULT_PORT_NOT_OPENED;
    // The boot loader expects 0x20 first: the byte the upload header left in tx_buf.
    send_command(handle, 0x20);
    for (;;) {
        send_command(handle, SYNC_REQUEST);
        if (!await_reply_byte(handle)) {
            close_port(handle);
            return RESULT_PHONE_SILENT;
        }
        if (rx_buf[0] == SYNC_ANSWER)
            break;
    }
    send_command(handle, SYNC_DONE);
    loader_port.store(port_index);
    loader_handle.store(handle);
    return RESULT_OK;
}

int32_t connect_phone(const char* port_name)
{
    const int index = port_index(port_name);
    // Nothing is touched unless the engine is set up and holds a boot loader
    // that loaded cleanly: a damaged one never goes into a phone.
    if (engine_ready != 1 || !boot_code_clean)
        return RESULT_NOT_READY;
    // A name without a port table entry has no active flag to cancel by.
    if (index < 1 || index >= PORT_TABLE_SIZE)
        return RESULT_PORT_NOT_OPENED;
    port_entry& entry = port_table[index];
    entry.active.store(1);

    const port_handle rom_handle = open_port(port_name, line_profile::rom_line);
    if (rom_handle == NO_PORT_HANDLE)
        return RESULT_PORT_NOT_OPENED;
    progress_callback_fn callback = entry.progress_callback.load();
    if (callback != nullptr)
        callback(0);

    int32_t result = probe_boot_rom(rom_handle, index); // closes the port on failure
    if (result != RESULT_OK)
        return result;
    result = upload_boot_loader(rom_handle);
    close_port(rom_handle);
    if (result != RESULT_OK)
        return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    result = open_loader_connection(port_name, index);
    if (result != RESULT_OK)
        return result;
    callback = entry.progress_callback.load();
    if (callback != nullptr)
        callback(257);
    return RESULT_OK;
}
