/*
 * Lists the serial ports found under the sysfs and /dev roots, each as a text line or one JSON
 * object, and picks the phone cables out of the same listing. Each call lists the ports afresh
 * through one shared roots object, which useTestPortListingRoots may point into a fake tree at
 * start-up.
 */
#include "PortListing.h"

#include <cstdio>
#include <cstdlib>

#include "ExitStatus.h"
#include "JsonFields.h"
#include "JsonText.h"
#include "sysfs_ports.h"

namespace
{

// Where the port list looks: the system's sysfs and /dev; the test build points them
// into a fake tree. Set at start-up only.
port_listing_roots& listingRoots()
{
    // A function-local static: one roots object, built on first use, shared by every listing.
    static port_listing_roots roots;
    return roots;
}

std::string portJson(const serial_port_info& port)
{
    namespace field = json_field;
    return jsonLine(JsonObject{{field::device, port.device},
                               {field::byId, port.by_id},
                               {field::usbVendor, port.usb_vendor},
                               {field::usbProduct, port.usb_product},
                               {field::manufacturer, port.manufacturer},
                               {field::product, port.product},
                               {field::serial, port.serial},
                               {field::phoneCable, port.is_phone_cable}});
}

} // namespace

int listPorts(bool json)
{
    const std::vector<serial_port_info> ports = list_serial_ports(listingRoots());
    // In JSON an empty listing prints nothing, so a reader of lines sees no objects rather than a
    // sentence.
    if (ports.empty() && !json)
        std::printf("No serial ports found.\n");
    for (const serial_port_info& port : ports)
        std::printf("%s\n", (json ? portJson(port) : describe_port(port)).c_str());
    // The same status whether or not any port was found.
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
    // Each variable applies only when set; an unset one leaves its root as it was.
    if (const char* sysfs = std::getenv("Q7N4_TEST_SYSFS"))
        listingRoots().sysfs = sysfs;
    if (const char* dev = std::getenv("Q7N4_TEST_DEV"))
        listingRoots().dev = dev;
}
