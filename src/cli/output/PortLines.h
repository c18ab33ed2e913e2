#pragma once

// The port list as q7n4-flash --list-ports prints it: a line for a person, or one JSON
// object per port.

#include <string>
#include <vector>

#include "serial_ports.h"

std::string portJson(const serial_port_info& port);

// Prints the ports to standard output; the exit status.
int printPorts(const std::vector<serial_port_info>& ports, bool json);

// q7n4-flash --list-ports: the serial ports present, one line each, the phone's cable
// marked; with `json` one JSON object per port. Returns the exit status.
int listPorts(bool json);
