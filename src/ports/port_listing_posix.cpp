#include "PortListing.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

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

std::vector<serial_port_info> machinePhoneCables()
{
    return phone_cables(machinePorts());
}

std::string portLocation(const std::string& port)
{
    // The same device whether it is named by its /dev entry or one of its links.
    namespace fs = std::filesystem;
    std::error_code failure;
    const fs::path wanted = fs::canonical(port, failure);
    for (const serial_port_info& listed : machinePorts()) {
        std::error_code listedFailure;
        if (listed.device == port ||
            (!failure && fs::canonical(listed.device, listedFailure) == wanted && !listedFailure))
            return listed.location;
    }
    return {};
}

void useTestPortListingRoots()
{
    if (const char* sysfs = std::getenv("Q7N4_TEST_SYSFS"))
        listingRoots().sysfs = sysfs;
    if (const char* dev = std::getenv("Q7N4_TEST_DEV"))
        listingRoots().dev = dev;
}
