#pragma once

// Whether a port's device is there to be opened: on POSIX its device file; on Windows its
// COM name in the system's device namespace (\\.\COM4 is no file a file check can see).

#include <string>

// `device` as serial_device_path gives it, or a device path named on the command line.
bool portDevicePresent(const std::string& device);
