/*
 * Keeps a fixed table of the open ports, guarded by one mutex, through which the platform serial
 * files know which handles they gave out. An open reserves a slot first, optionally claiming a
 * text key so that a second open of that key is refused. It then attaches the native handle, or
 * cancels the slot when the open fails. Closing runs the native close under the lock and frees the
 * slot. Each record also carries the port's time-outs, the driver time-outs, one held-back byte
 * and a line-gone flag, all found by handle.
 */
#include "serial_registry.h"

#include <cstring>
#include <mutex>

namespace
{

constexpr std::size_t PORT_KEY_SIZE = 16;

struct open_port_record {
    bool in_use;
    port_handle handle; // NO_PORT_HANDLE while the open is still under way
    int owner;
    char port_key[PORT_KEY_SIZE]; // empty: the system guards the port
    serial_timeouts timeouts;
    driver_timeouts applied;
    bool holds_byte;
    uint8_t held_byte;
    bool line_gone;
};
// A 33rd port open at the same time gets NO_REGISTRY_SLOT from registry_reserve.
constexpr int MAX_OPEN_PORTS = 32;

// Plain data behind one lock: the process may end while a worker still uses a port.
std::mutex registry_mutex;
open_port_record registry[MAX_OPEN_PORTS];

// Callers hold registry_mutex. A reserved slot still waiting for its handle is never found, so a
// port counts as open only after registry_attach.
open_port_record* find_record(port_handle handle)
{
    if (handle == NO_PORT_HANDLE)
        return nullptr;
    for (open_port_record& record : registry)
        if (record.in_use && record.handle == handle)
            return &record;
    return nullptr;
}

// Reserved slots count before their handle is attached, so two opens of one key under way at once
// cannot both succeed.
bool key_held(const char* port_key)
{
    for (const open_port_record& record : registry)
        if (record.in_use && record.port_key[0] != '\0' &&
            std::strncmp(record.port_key, port_key, PORT_KEY_SIZE) == 0)
            return true;
    return false;
}

} // namespace

int registry_reserve(const char* port_key, int owner)
{
    const bool keyed = port_key != nullptr && port_key[0] != '\0';
    // A key of 16 or more characters would leave no room for its terminator, so it is refused
    // rather than cut short.
    if (keyed && std::strlen(port_key) >= PORT_KEY_SIZE)
        return NO_REGISTRY_SLOT;
    std::lock_guard<std::mutex> lock(registry_mutex);
    if (keyed && key_held(port_key))
        return NO_REGISTRY_SLOT;
    for (int slot = 0; slot < MAX_OPEN_PORTS; ++slot) {
        open_port_record& record = registry[slot];
        if (record.in_use)
            continue;
        // Resetting the whole record drops the held byte, line-gone flag and time-outs left by the
        // slot's previous port.
        record = open_port_record{};
        record.in_use = true;
        record.handle = NO_PORT_HANDLE;
        record.owner = owner;
        if (keyed)
            std::memcpy(record.port_key, port_key, std::strlen(port_key) + 1);
        record.applied = {DRIVER_TIMEOUT_UNSET, DRIVER_TIMEOUT_UNSET};
        return slot;
    }
    return NO_REGISTRY_SLOT;
}

void registry_attach(int slot, port_handle handle)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    // Slot numbers outside the table are ignored.
    if (slot >= 0 && slot < MAX_OPEN_PORTS)
        registry[slot].handle = handle;
}

void registry_cancel(int slot)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    if (slot >= 0 && slot < MAX_OPEN_PORTS)
        registry[slot].in_use = false;
}

bool registry_is_open(port_handle handle, int owner)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    const open_port_record* record = find_record(handle);
    // A handle number that another owner's port now uses reads as not open for this owner.
    return record != nullptr && record->owner == owner;
}

bool registry_close(port_handle handle, void (*close_native)(port_handle))
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    open_port_record* record = find_record(handle);
    if (record == nullptr)
        return false;
    // The native close and the freeing of the slot happen under one lock, so no other thread finds
    // the record between them.
    close_native(handle);
    record->in_use = false;
    return true;
}

void registry_set_timeouts(port_handle handle, const serial_timeouts& timeouts)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    if (open_port_record* record = find_record(handle))
        record->timeouts = timeouts;
}

serial_timeouts registry_get_timeouts(port_handle handle)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    const open_port_record* record = find_record(handle);
    return record != nullptr ? record->timeouts : serial_timeouts{};
}

bool registry_get_driver_timeouts(port_handle handle, driver_timeouts& applied)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    const open_port_record* record = find_record(handle);
    if (record == nullptr)
        return false;
    applied = record->applied;
    return true;
}

void registry_set_driver_timeouts(port_handle handle, const driver_timeouts& applied)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    if (open_port_record* record = find_record(handle))
        record->applied = applied;
}

void registry_hold_byte(port_handle handle, uint8_t byte)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    if (open_port_record* record = find_record(handle)) {
        record->holds_byte = true;
        record->held_byte = byte;
    }
}

// Taking the byte clears it, so each held byte is handed out once.
bool registry_take_held_byte(port_handle handle, uint8_t& byte)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    open_port_record* record = find_record(handle);
    if (record == nullptr || !record->holds_byte)
        return false;
    record->holds_byte = false;
    byte = record->held_byte;
    return true;
}

bool registry_has_held_byte(port_handle handle)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    const open_port_record* record = find_record(handle);
    return record != nullptr && record->holds_byte;
}

void registry_drop_held_byte(port_handle handle)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    if (open_port_record* record = find_record(handle))
        record->holds_byte = false;
}

void registry_mark_line_gone(port_handle handle)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    if (open_port_record* record = find_record(handle))
        record->line_gone = true;
}

// A closed or unknown handle reports false.
bool registry_line_gone(port_handle handle)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    const open_port_record* record = find_record(handle);
    return record != nullptr && record->line_gone;
}
