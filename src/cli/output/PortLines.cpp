/*
 * Prints the machine's serial ports to standard output in one of two ways. For a person, each port
 * is one line from describe_port. For a script, each port is one JSON object per line built by
 * portJson. listPorts only gathers the ports and passes them to printPorts.
 */
#include "PortLines.h"

#include <cstdio>

#include "ExitStatus.h"
#include "JsonFields.h"
#include "JsonText.h"
#include "PortListing.h"
#include "Terminal.h"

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
                               {field::phoneCable, port.is_phone_cable},
                               {field::location, port.location},
                               {field::nameOnly, port.name_only}});
}

int printPorts(const std::vector<serial_port_info>& ports, bool json)
{
    // When JSON is asked for and no port is found, nothing is printed, so a reader expecting one
    // object per line gets an empty stream instead of a sentence.
    if (ports.empty() && !json)
        std::printf("No serial ports found.\n");
    for (const serial_port_info& port : ports)
        writeText(stdout, (json ? portJson(port) : describe_port(port)) + "\n");
    // The listing returns the success status whether or not any port was found.
    return EXIT_UPDATED;
}

int listPorts(bool json)
{
    return printPorts(machinePorts(), json);
}
