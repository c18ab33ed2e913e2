/*
 * Turns the --port value into a PortChoice. A COM name is taken as given, and on POSIX a value
 * containing '/' becomes an absolute device path with a fixed COM name standing in for it. An
 * empty value means the one phone cable found among the machine's ports. The result is chosen,
 * malformed or noSingleCable, and error explains either failure.
 */
#include "PortChoice.h"

#include <filesystem>

#include "serial_port_name.h"

#include "PortList.h"

namespace
{

#ifndef _WIN32
// The entry that a device path stands in for; any COM name would do, the device wins.
constexpr const char* DEVICE_PORT_NAME = "COM1";

// Any slash counts, so "ttyUSB0" alone is not a path but "./ttyUSB0" is.
bool isDevicePath(const std::string& port)
{
    return port.find('/') != std::string::npos;
}

bool useDevice(const std::string& device, PortChoice& choice, std::string& error)
{
    std::error_code failure;
    // Resolves a relative path against the current directory without throwing; it does not check
    // that the device exists.
    const std::filesystem::path absolute = std::filesystem::absolute(device, failure);
    if (failure) {
        error = "cannot use the device path " + device + ": " + failure.message();
        return false;
    }
    choice.portName = DEVICE_PORT_NAME;
    choice.device = absolute.string();
    return true;
}
#endif

PortChoiceResult findPhoneCable(PortChoice& choice, std::string& error)
{
    const std::vector<serial_port_info> cables = phone_cables(machinePorts());
    if (cables.size() == 1) {
#ifdef _WIN32
        // On Windows the listed device is already the COM name.
        choice.portName = cables.front().device; // "COM4": the engine's own name for it
        return PortChoiceResult::chosen;
#else
        return useDevice(cables.front().device, choice, error) ? PortChoiceResult::chosen
                                                               : PortChoiceResult::noSingleCable;
#endif
    }
    error = cables.empty() ? "no phone cable (067b:2303) is attached; name the port with --port"
                           : "more than one phone cable is attached; name one with --port "
                             "(see --list-ports)";
    return PortChoiceResult::noSingleCable;
}

} // namespace

PortChoiceResult choosePort(const std::string& requested, PortChoice& choice, std::string& error)
{
    // Reset so that nothing from an earlier choice survives.
    choice = PortChoice{};
    if (requested.empty())
        return findPhoneCable(choice, error);
    // A value that yields a port number is taken as a COM name before any path check.
    if (serial_port_number(requested.c_str()) != 0) {
        choice.portName = requested;
        return PortChoiceResult::chosen;
    }
#ifndef _WIN32
    if (isDevicePath(requested))
        return useDevice(requested, choice, error) ? PortChoiceResult::chosen
                                                   : PortChoiceResult::malformed;
#endif
    error = "PORT must be a COM name (COM4) or a device path (/dev/ttyUSB0): " + requested;
    return PortChoiceResult::malformed;
}

std::string shownPortName(const PortChoice& choice)
{
    // Shows the device path when there is one, else the COM name.
    return choice.device.empty() ? choice.portName : choice.device;
}
