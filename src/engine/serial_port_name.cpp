/*
 * Parses "COMn" port names into their number and keeps a single start-up override, one port number
 * paired with one device path. serial_port_device returns that path only for a name that parses to
 * the same number.
 */
#include "serial_port_name.h"

#include <cstring>

namespace
{
constexpr int MAX_PORT_DIGITS = 6;

// Plain arrays: written once at start-up, read by the worker, never destroyed.
int mapped_port_number = 0;
char mapped_device_path[MAX_DEVICE_PATH];
} // namespace

int serial_port_number(const char* port_name)
{
    if (port_name == nullptr || port_name[0] != 'C' || port_name[1] != 'O' || port_name[2] != 'M')
        return 0;
    const char* digits = port_name + 3;
    if (digits[0] < '1' || digits[0] > '9')
        return 0;
    int number = 0;
    for (const char* at = digits; *at != '\0'; ++at) {
        // The check fires on the seventh character, so "COM1234567" gives 0 and a number never
        // exceeds six digits or overflows int.
        if (*at < '0' || *at > '9' || at - digits >= MAX_PORT_DIGITS)
            return 0;
        number = number * 10 + (*at - '0');
    }
    return number;
}

bool serial_set_port_device(const char* port_name, const char* device_path)
{
    const int number = serial_port_number(port_name);
    if (number == 0 || device_path == nullptr || device_path[0] == '\0' ||
        std::strlen(device_path) >= MAX_DEVICE_PATH)
        return false;
    std::strcpy(mapped_device_path, device_path);
    mapped_port_number = number;
    return true;
}

const char* serial_port_device(const char* port_name)
{
    const int number = serial_port_number(port_name);
    // No name parses to 0, so while nothing is mapped, no name matches.
    return number != 0 && number == mapped_port_number ? mapped_device_path : nullptr;
}
