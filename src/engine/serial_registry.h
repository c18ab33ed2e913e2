#pragma once

// The ports this process has opened and not closed, for both platform files.
//
// The system reuses a handle number as soon as a port is closed (file descriptors on
// POSIX, kernel handles on Windows), so only this record says whether a number still
// names one of our ports. It also keeps what the layer must remember per port: the
// time-outs, the time-outs last given to the driver, and a byte that a wait took off
// the line before the read that wants it. A port held here cannot be opened a second
// time by name, even where the system would allow it.

#include <cstdint>

#include "serial_platform.h"

constexpr int NO_REGISTRY_SLOT = -1;

// Reserves a place for a port being opened. `port_key` names the device ("COM4");
// null leaves the check for a held port to the system. NO_REGISTRY_SLOT when the
// port is held here already or the table is full.
int registry_reserve(const char* port_key, int owner);
// The open succeeded: the slot now stands for `handle`.
void registry_attach(int slot, port_handle handle);
// The open failed: the slot is free again.
void registry_cancel(int slot);

bool registry_is_open(port_handle handle, int owner);

// Runs `close_native` on the handle and forgets it, when it is one of ours; false
// otherwise. Under the registry's lock, so that no other thread can take the number
// for a port of its own before the record is gone.
bool registry_close(port_handle handle, void (*close_native)(port_handle));

void registry_set_timeouts(port_handle handle, const serial_timeouts& timeouts);
serial_timeouts registry_get_timeouts(port_handle handle); // all zero for an unknown handle

// The read and write time-outs that the driver was last given (the Windows layer
// sets them only when they change). False for an unknown handle.
struct driver_timeouts {
    uint32_t read_ms;
    uint32_t write_ms;
};
constexpr uint32_t DRIVER_TIMEOUT_UNSET = 0xFFFFFFFFu;
bool registry_get_driver_timeouts(port_handle handle, driver_timeouts& applied);
void registry_set_driver_timeouts(port_handle handle, const driver_timeouts& applied);

// The one byte a wait may take off the line before it is asked for.
void registry_hold_byte(port_handle handle, uint8_t byte);
bool registry_take_held_byte(port_handle handle, uint8_t& byte);
bool registry_has_held_byte(port_handle handle);
void registry_drop_held_byte(port_handle handle);

// The line of an open port is gone once a call on it has failed or found it hung up:
// nothing more will cross it, and the phone protocol ends at once.
void registry_mark_line_gone(port_handle handle);
bool registry_line_gone(port_handle handle); // false for an unknown handle
