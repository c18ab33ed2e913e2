/*
 * Brings a typed port name to one form, or refuses it with words that fit the running system.
 */
#include "PortName.h"

#include <cctype>

#include "PortDevice.h"
#include "SystemKind.h"
#include "serial_port_name.h"

std::string portNamed(const std::string& given)
{
    const std::string namespacePrefix = "\\\\.\\";
    std::string name = given.compare(0, namespacePrefix.size(), namespacePrefix) == 0
                           ? given.substr(namespacePrefix.size())
                           : given;
    // Only the first three characters are uppercased, so "com14" becomes "COM14" and the rest of
    // the name is left as it is.
    for (std::size_t i = 0; i < name.size() && i < 3; ++i)
        name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    if (serial_port_number(name.c_str()) != 0)
        return name;
    // A device path is returned as given, since the uppercasing above would turn "/dev/ttyUSB0"
    // into "/DEv/ttyUSB0"; an empty result means the name is refused.
    return isDevicePath(given) ? given : std::string();
}

std::string portNameRefusal(const std::string& given)
{
    if (thisSystem() == UsageSystem::windows)
        return "PORT must be a COM port's name, such as COM4: " + given;
    return "PORT must be a COM name (COM4) or a device path (/dev/ttyUSB0): " + given;
}
