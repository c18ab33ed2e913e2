#include "PortListing.h"

#include <cstdio>
#include <cstdlib>

#include "ExitStatus.h"
#include "JsonLine.h"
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

std::string portJson(const serial_port_info& port)
{
    return JsonLine()
        .text("device", port.device)
        .text("by_id", port.by_id)
        .text("usb_vendor", port.usb_vendor)
        .text("usb_product", port.usb_product)
        .text("manufacturer", port.manufacturer)
        .text("product", port.product)
        .text("serial", port.serial)
        .boolean("phone_cable", port.is_phone_cable)
        .str();
}

} // namespace

int listPorts(bool json)
{
    const std::vector<serial_port_info> ports = list_serial_ports(listingRoots());
    if (ports.empty() && !json)
        std::printf("No serial ports found.\n");
    for (const serial_port_info& port : ports)
        std::printf("%s\n", (json ? portJson(port) : describe_port(port)).c_str());
    return EXIT_UPDATED;
}

bool findsPhoneCables()
{
    return true;
}

std::vector<std::string> phoneCableDevices()
{
    std::vector<std::string> devices;
    for (const serial_port_info& cable : phone_cables(list_serial_ports(listingRoots())))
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
