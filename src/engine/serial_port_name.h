#pragma once

// The port names the layer accepts: "COM" and a number without leading zeros,
// as the window's port list offers them.

#include <cstddef>

// The number n of "COMn", or 0 when the name is no such port.
int serial_port_number(const char* port_name);

// A device path that one port name stands for in this process, in place of the usual
// mapping: the command line may name /dev/ttyUSB0 where the window names a COM port.
// Set at start-up, before any port is opened; false when the name is no port or the
// path does not fit.
constexpr std::size_t MAX_DEVICE_PATH = 4096;
bool serial_set_port_device(const char* port_name, const char* device_path);
// The device path set for the name, or null when it has none.
const char* serial_port_device(const char* port_name);
