#include "PortLines.h"

#include <cstdio>

#include "ExitStatus.h"
#include "JsonLine.h"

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
        .text("location", port.location)
        .boolean("name_only", port.name_only)
        .str();
}

int printPorts(const std::vector<serial_port_info>& ports, bool json)
{
    if (ports.empty() && !json)
        std::printf("No serial ports found.\n");
    for (const serial_port_info& port : ports)
        std::printf("%s\n", (json ? portJson(port) : describe_port(port)).c_str());
    return EXIT_UPDATED;
}
