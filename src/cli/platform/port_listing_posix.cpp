#include "PortListing.h"

#include <cstdlib>

#include "PortLines.h"
#include "sysfs_ports.h"

namespace
{

// Where the port list looks: the system's sysfs and /dev; the test build points them
// into a fake tree. Set at start-up only.
port_listing_roots& listingRoots()
{
    static port_listing_roots roots;
    return roots;
}

} // namespace

std::vector<serial_port_info> machinePorts()
{
    return list_serial_ports(listingRoots());
}

int listPorts(bool json)
{
    return printPorts(machinePorts(), json);
}

bool findsPhoneCables()
{
    return true;
}

std::vector<std::string> phoneCableDevices()
{
    std::vector<std::string> devices;
    for (const serial_port_info& cable : phone_cables(machinePorts()))
        devices.push_back(cable.device);
    return devices;
}

void useTestPortListingRoots()
{
    if (const char* sysfs = std::getenv("Q7N4_TEST_SYSFS"))
        listingRoots().sysfs = sysfs;
    if (const char* dev = std::getenv("Q7N4_TEST_DEV"))
        listingRoots().dev = dev;
}
