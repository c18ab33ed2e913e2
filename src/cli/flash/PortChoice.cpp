#include "PortChoice.h"

#include <filesystem>

#include "PortDevice.h"
#include "PortListing.h"
#include "PortName.h"
#include "serial_port_name.h"

namespace
{

// The entry that a device path stands in for; any COM name would do, the device wins.
constexpr const char* DEVICE_PORT_NAME = "COM1";

bool useDevice(const std::string& device, PortChoice& choice, std::string& error)
{
    std::error_code failure;
    const std::filesystem::path absolute = std::filesystem::absolute(device, failure);
    if (failure) {
        error = "cannot use the device path " + device + ": " + failure.message();
        return false;
    }
    choice.portName = DEVICE_PORT_NAME;
    choice.device = absolute.string();
    return true;
}

PortChoiceResult findPhoneCable(PortChoice& choice, std::string& error)
{
    // As --port names them: a device path, or COMn on Windows.
    std::vector<std::string> cables;
    for (const serial_port_info& cable : phone_cables(machinePorts()))
        cables.push_back(cable.device);
    if (cables.size() == 1) {
        // A COM name is the engine's own name for the port (Windows); a device path
        // stands in for one.
        if (serial_port_number(cables.front().c_str()) != 0) {
            choice.portName = cables.front();
            return PortChoiceResult::chosen;
        }
        return useDevice(cables.front(), choice, error) ? PortChoiceResult::chosen
                                                        : PortChoiceResult::noSingleCable;
    }
    error = cables.empty() ? "no phone cable (067b:2303) is attached; name the port with --port"
                           : "more than one phone cable is attached; name one with --port "
                             "(see --list-ports)";
    return PortChoiceResult::noSingleCable;
}

} // namespace

PortChoiceResult choosePort(const std::string& requested, PortChoice& choice, std::string& error)
{
    choice = PortChoice{};
    if (requested.empty())
        return findPhoneCable(choice, error);
    const std::string named = portNamed(requested);
    if (serial_port_number(named.c_str()) != 0) {
        choice.portName = named;
        return PortChoiceResult::chosen;
    }
    if (!named.empty())
        return useDevice(named, choice, error) ? PortChoiceResult::chosen
                                               : PortChoiceResult::malformed;
    error = portNameRefusal(requested);
    return PortChoiceResult::malformed;
}

std::string shownPortName(const PortChoice& choice)
{
    return choice.device.empty() ? choice.portName : choice.device;
}
