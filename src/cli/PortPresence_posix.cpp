/*
 * True only when a non-empty device path exists.
 */
#include "PortPresence.h"

#include <filesystem>

bool portDevicePresent(const std::string& device)
{
    std::error_code failure;
    return !device.empty() && std::filesystem::exists(device, failure);
}
