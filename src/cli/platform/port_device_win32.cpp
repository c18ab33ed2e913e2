#include "PortDevice.h"

#include <filesystem>

#include "serial_platform.h"

bool isDevicePath(const std::string&)
{
    return false;
}

std::string deviceOpened(const char* portName)
{
    return serial_device_path(portName); // \\.\COM4
}

bool devicePresent(const std::string& device)
{
    std::error_code failure;
    return !device.empty() && std::filesystem::exists(device, failure);
}

std::string portHolder(const std::string&)
{
    return {}; // Windows does not say who holds a COM port
}
