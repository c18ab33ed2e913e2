#pragma once

// q7n4-flash --list-ports: the serial ports present, one line each, the phone's cable
// marked; with `json` one JSON object per port. Returns the exit status.
int listPorts(bool json);

#ifndef _WIN32
#include "port_listing.h"
// Where the port list looks: the system's sysfs and /dev; the test build points them
// into a fake tree. Set at start-up only.
port_listing_roots& listingRoots();
#endif
