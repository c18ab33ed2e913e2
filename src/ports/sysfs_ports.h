#pragma once

// The serial ports of a Linux machine as sysfs shows them, for `q7n4-flash --list-ports`
// and for finding the phone's cable without --port.

#include <string>
#include <vector>

#include "serial_ports.h"

// Where sysfs and /dev are; tests point both into a fake tree.
struct port_listing_roots {
    std::string sysfs = "/sys";
    std::string dev = "/dev";
};

// The ports backed by hardware, in natural order of their device names (ttyUSB2 before
// ttyUSB10). Virtual terminals and reserved ttyS entries without a UART are left out.
// An unreadable or missing sysfs gives an empty list.
std::vector<serial_port_info> list_serial_ports(const port_listing_roots& roots = {});
