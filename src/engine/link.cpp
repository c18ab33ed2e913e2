// The serial layer under the phone protocol: port names to port entries, the two
// line profiles, and the read, write and wait primitives.

#include "link.h"

#include <algorithm>
#include <cstring>

#include "result_codes.h"
#include "wire_trace.h"

port_entry port_table[PORT_TABLE_SIZE];
std::atomic<port_handle> loader_handle{NO_PORT_HANDLE};
std::atomic<int32_t> loader_port{0};
uint8_t tx_buf[TRANSFER_BUFFER_SIZE];
uint8_t rx_buf[TRANSFER_BUFFER_SIZE];

namespace
{

std::atomic<int> reply_limit{DEFAULT_REPLY_LIMIT_MS};

// The handle that open_port_ahead made, waiting for the attempt's first open_port.
std::atomic<port_handle> opened_ahead{NO_PORT_HANDLE};
std::atomic<int> opened_ahead_index{NO_PORT_INDEX};

struct line_settings {
    long baud;
    serial_timeouts timeouts;
};

// The boot ROM talks at 115200 baud; a one-byte read gives up after 1 ms so the
// probe can try again at once. Its writes only need a bound for a stuck line.
constexpr line_settings ROM_LINE{115200, {1, 0, 1, 4000}};
// The boot loader talks at 921600 baud; reads and writes get 1 ms per byte + 30 ms.
constexpr line_settings LOADER_LINE{921600, {1, 30, 1, 30}};

const line_settings& settings_of(line_profile profile)
{
    return profile == line_profile::rom_line ? ROM_LINE : LOADER_LINE;
}

serial_deadline after_ms(long milliseconds)
{
    return serial_clock::now() + std::chrono::milliseconds(milliseconds);
}

serial_deadline reply_deadline()
{
    return after_ms(reply_limit.load());
}

serial_deadline read_deadline(port_handle handle, std::size_t count)
{
    const serial_timeouts timeouts = serial_get_timeouts(handle);
    return after_ms(static_cast<long>(timeouts.read_per_byte_ms) * static_cast<long>(count) +
                    timeouts.read_constant_ms);
}

serial_deadline write_deadline(port_handle handle, std::size_t count)
{
    const serial_timeouts timeouts = serial_get_timeouts(handle);
    return after_ms(static_cast<long>(timeouts.write_per_byte_ms) * static_cast<long>(count) +
                    timeouts.write_constant_ms);
}

// Every transfer of the line goes through these two, so that a trace sees all of it.
serial_transfer traced_read(port_handle handle, uint8_t* buffer, std::size_t count,
                            serial_deadline deadline)
{
    const serial_transfer got = serial_read(handle, buffer, count, deadline);
    if (got.count > 0)
        trace_wire({wire_event_kind::received, buffer, got.count, 0});
    return got;
}

serial_transfer traced_write(port_handle handle, const uint8_t* bytes, std::size_t count,
                             serial_deadline deadline)
{
    const serial_transfer written = serial_write(handle, bytes, count, deadline);
    if (written.count > 0)
        trace_wire({wire_event_kind::sent, bytes, written.count, 0});
    return written;
}

} // namespace

int port_index(const char* name)
{
    if (name == nullptr)
        return NO_PORT_INDEX;
    // Only the first four characters count: COM10..COM19 share the entry of COM1.
    char prefix[] = "COM1";
    for (char digit = '1'; digit <= '9'; ++digit) {
        prefix[3] = digit;
        if (std::strncmp(name, prefix, 4) == 0)
            return digit - '0';
    }
    return NO_PORT_INDEX;
}

port_entry* port_entry_at(int index)
{
    return index >= 1 && index < PORT_TABLE_SIZE ? &port_table[index] : nullptr;
}

bool check_result(int platform_result)
{
    return platform_result != 0;
}

namespace
{

port_handle take_opened_ahead(int index)
{
    if (opened_ahead_index.load() != index)
        return NO_PORT_HANDLE;
    const port_handle handle = opened_ahead.exchange(NO_PORT_HANDLE);
    return handle != NO_PORT_HANDLE && serial_is_open(handle, index) ? handle : NO_PORT_HANDLE;
}

} // namespace

bool open_port_ahead(const char* name)
{
    const int index = port_index(name);
    if (index == NO_PORT_INDEX)
        return false;
    const port_handle earlier = opened_ahead.exchange(NO_PORT_HANDLE);
    if (earlier != NO_PORT_HANDLE && serial_is_open(earlier, opened_ahead_index.load()))
        serial_close(earlier);
    const port_handle handle = open_port(name, line_profile::rom_line);
    if (handle == NO_PORT_HANDLE)
        return false;
    opened_ahead_index.store(index);
    opened_ahead.store(handle);
    return true;
}

port_handle open_port(const char* name, line_profile profile)
{
    const int index = port_index(name);
    port_entry* const found = port_entry_at(index);
    if (found == nullptr)
        return NO_PORT_HANDLE;
    port_entry& entry = *found;
    const port_handle ahead = take_opened_ahead(index);
    const port_handle handle = ahead != NO_PORT_HANDLE ? ahead : serial_open(name, index);
    if (handle == NO_PORT_HANDLE) {
        // Most likely our own earlier handle still holds the port: let it go so
        // that the next attempt can open it. A number that is no longer one of
        // this entry's open ports may name another file by now and is left alone.
        const port_handle stale = entry.handle.load();
        if (stale != NO_PORT_HANDLE && serial_is_open(stale, index))
            serial_close(stale);
        return NO_PORT_HANDLE;
    }
    entry.handle.store(handle);
    const line_settings& settings = settings_of(profile);
    // A line that does not run at the profile's speed would only deliver garbage.
    if (!check_result(serial_configure(handle, settings.baud))) {
        serial_close(handle);
        return NO_PORT_HANDLE;
    }
    serial_set_timeouts(handle, settings.timeouts);
    trace_wire({wire_event_kind::opened, nullptr, 0, settings.baud});
    return handle;
}

bool port_present(const char* name)
{
    return serial_port_present(name);
}

transfer_result plain_write(port_handle handle, const uint8_t* bytes, std::size_t count)
{
    const serial_transfer written =
        traced_write(handle, bytes, count, write_deadline(handle, count));
    return {check_result(written.ok), written.count};
}

transfer_result plain_read(port_handle handle, uint8_t* buffer, std::size_t count)
{
    const serial_transfer got = traced_read(handle, buffer, count, read_deadline(handle, count));
    return {check_result(got.ok), got.count};
}

std::size_t write_all(port_handle handle, const uint8_t* bytes, std::size_t count)
{
    const transfer_result written = plain_write(handle, bytes, count);
    return written.ok ? written.count : 0;
}

std::size_t read_once(port_handle handle, uint8_t* buffer, std::size_t count)
{
    return plain_read(handle, buffer, count).count;
}

void discard_input(port_handle handle)
{
    check_result(serial_discard_input(handle));
}

void close_port(port_handle handle)
{
    trace_wire({wire_event_kind::closed, nullptr, 0, 0});
    serial_close(handle);
}

bool line_gone(port_handle handle)
{
    return serial_line_gone(handle);
}

int32_t silence_result(port_handle handle)
{
    return line_gone(handle) ? RESULT_LINE_GONE : RESULT_PHONE_SILENT;
}

void set_reply_limit_ms(int milliseconds)
{
    reply_limit.store(milliseconds);
}

int reply_limit_ms()
{
    return reply_limit.load();
}

serial_wait_result wait_rx_data_until(port_handle handle, serial_deadline deadline)
{
    return serial_wait_input(handle, deadline);
}

bool wait_rx_data(port_handle handle)
{
    return wait_rx_data_until(handle, reply_deadline()) == serial_wait_result::ready;
}

std::size_t read_once_until(port_handle handle, uint8_t* buffer, std::size_t count,
                            serial_deadline deadline)
{
    return traced_read(handle, buffer, count, deadline).count;
}

expect_outcome expect_byte(port_handle handle, uint8_t expected)
{
    // Read at once, and wait only when nothing is there yet: the byte is usually on its
    // way, and each call on the line costs the block transfer time.
    uint8_t received = 0;
    const serial_transfer got = traced_read(handle, &received, 1, reply_deadline());
    if (got.count == 1)
        return received == expected ? expect_outcome::matched : expect_outcome::other_byte;
    return expect_outcome::silent;
}

bool read_exact(port_handle handle, uint8_t* buffer, std::size_t count)
{
    // One deadline for the whole block: a phone that trickles bytes still runs out.
    const serial_deadline deadline = reply_deadline();
    std::size_t missing = count;
    while (missing > 0) {
        if (wait_rx_data_until(handle, deadline) != serial_wait_result::ready)
            return false;
        const std::size_t have = count - missing;
        const serial_deadline piece_deadline = std::min(deadline, read_deadline(handle, missing));
        const serial_transfer got = traced_read(handle, buffer + have, missing, piece_deadline);
        missing -= got.count;
        if (!check_result(got.ok) && missing > 0)
            return false;
    }
    return true;
}

bool wait_tx_empty(port_handle handle)
{
    return serial_wait_output_drained(handle, reply_deadline()) == serial_wait_result::ready;
}
