#pragma once

// A port's device as this system names it.

#include <string>

// Whether the port is named by a device path (/dev/ttyUSB0) that this system opens;
// Windows names its ports COMn only.
bool isDevicePath(const std::string& port);

// The device the engine's port name leads to, as a path that holds wherever it is read.
std::string deviceOpened(const char* portName);

// Whether the device is there now: a cable plugged in, a port the system shows.
bool devicePresent(const std::string& device);

// Who holds `device`, as "1234 (q7n4-flash)": the owner of its lock file, else the
// processes found with it open. Empty when that cannot be told.
std::string portHolder(const std::string& device);
