#pragma once

// The platform's serial calls, behind one small interface: serial_posix.cpp (termios)
// and serial_win32.cpp (the Win32 communications calls); each build has one of them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// The platform's own handle of an open port: a file descriptor on POSIX, a HANDLE on
// Windows. Wide enough for either; -1 is neither (it is INVALID_HANDLE_VALUE on Windows).
using port_handle = std::intptr_t;
constexpr port_handle NO_PORT_HANDLE = -1;

// Deadlines are points on the monotonic clock, computed once per call.
using serial_clock = std::chrono::steady_clock;
using serial_deadline = serial_clock::time_point;

// Total time-outs of one port, the way the driver applies them to each read or
// write of n bytes: at most per_byte_ms * n + constant_ms.
struct serial_timeouts {
    int read_per_byte_ms;
    int read_constant_ms;
    int write_per_byte_ms;
    int write_constant_ms;
};

struct serial_transfer {
    bool ok;           // no platform failure (a hang-up counts as one)
    std::size_t count; // bytes moved before the deadline
};

enum class serial_wait_result { ready, timed_out, hung_up };

// Opens the port named "COMn" for this process alone, or returns NO_PORT_HANDLE
// when it does not exist, is held open elsewhere (this process included) or is
// no terminal. `owner` is the caller's tag, kept with the handle until it is closed.
port_handle serial_open(const char* port_name, int owner);

// The device a port name leads to, as serial_open would open it now ("/dev/ttyUSB0",
// "./COM4", \\.\COM4); empty when the name is no port.
std::string serial_device_path(const char* port_name);

// False when the port's device is gone (a USB-serial adapter unplugged), with the
// failed call noted; true when it is there or the platform cannot tell.
bool serial_port_present(const char* port_name);

// True while `handle` is a port that serial_open gave to `owner` and that has not
// been closed since. Handle numbers are reused, so nothing else counts as open.
bool serial_is_open(port_handle handle, int owner);

// Raw 8-bit data, no parity, one stop bit, no flow control or translation, the
// given speed, DTR and RTS off. False when the line does not run at `baud` after.
bool serial_configure(port_handle handle, long baud);

void serial_set_timeouts(port_handle handle, const serial_timeouts& timeouts);
serial_timeouts serial_get_timeouts(port_handle handle); // all zero for an unknown handle

// Moves up to `count` bytes, returning when all are moved, the deadline passes
// or the platform reports a failure.
serial_transfer serial_read(port_handle handle, uint8_t* buffer, std::size_t count,
                            serial_deadline deadline);
serial_transfer serial_write(port_handle handle, const uint8_t* bytes, std::size_t count,
                             serial_deadline deadline);

// Blocks until at least one byte waits to be read.
serial_wait_result serial_wait_input(port_handle handle, serial_deadline deadline);
// Blocks until every byte written has left the driver's output queue.
serial_wait_result serial_wait_output_drained(port_handle handle, serial_deadline deadline);

// Throws away the bytes received and not yet read.
bool serial_discard_input(port_handle handle);

// True once a call on the port has failed or found the line hung up (a pulled cable):
// the failing call and the system's code are noted (serial_failure.h) as it happens.
bool serial_line_gone(port_handle handle);

// Closes a handle that serial_open gave out; any other number is left alone.
void serial_close(port_handle handle);
