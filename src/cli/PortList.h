#pragma once

// q7n4-flash --list-ports: the serial ports present, one line each, the phone's cable
// marked; with `json` one JSON object per port. Returns the exit status.

#include <vector>

#include "port_listing.h"

int listPorts(bool json);

// The machine's serial ports, as the listing shows them.
std::vector<serial_port_info> machinePorts();

#ifndef _WIN32
// Where the port list looks: the system's sysfs and /dev; the test build points them
// into a fake tree. Set at start-up only.
port_listing_roots& listingRoots();
#endif
