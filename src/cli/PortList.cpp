/*
 * Prints the machine's serial ports, one per line, as plain text or as one JSON object each, and
 * returns EXIT_UPDATED. On Windows it probes COM1 to COM256 by DOS device name and prints each
 * name with its target. Elsewhere it lists ports from the roots that listingRoots() holds and
 * marks the phone cable.
 */
#include "PortList.h"

#include <cstdio>

#include "ExitStatus.h"
#include "JsonLine.h"

#ifdef _WIN32
#include <windows.h>

#include <string>

int listPorts(bool json)
{
    // The system's device names say which COM ports exist; what is behind each is for
    // the Device Manager to tell.
    constexpr int MAX_COM_NUMBER = 256;
    char target[512];
    for (int number = 1; number <= MAX_COM_NUMBER; ++number) {
        const std::string name = "COM" + std::to_string(number);
        // QueryDosDeviceA returns 0 for a name that is not defined, so numbers with no port are
        // skipped.
        if (QueryDosDeviceA(name.c_str(), target, sizeof target) == 0)
            continue;
        if (json)
            std::printf("%s\n", JsonLine().text("port", name).text("device", target).str().c_str());
        else
            std::printf("%s  %s\n", name.c_str(), target);
    }
    return EXIT_UPDATED;
}

#else
port_listing_roots& listingRoots()
{
    // A single function-local instance, shared by the listing and by whatever sets the roots
    // before it runs.
    static port_listing_roots roots;
    return roots;
}

namespace
{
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
    // In JSON mode an empty list prints nothing, so the output stays pure JSON lines.
    if (ports.empty() && !json)
        std::printf("No serial ports found.\n");
    for (const serial_port_info& port : ports)
        std::printf("%s\n", (json ? portJson(port) : describe_port(port)).c_str());
    return EXIT_UPDATED;
}
#endif
