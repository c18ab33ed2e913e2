#pragma once

// The serial ports of this machine, as its system lists them.

#include <string>
#include <vector>

#include "serial_ports.h"

// The ports present, in natural order of their names.
std::vector<serial_port_info> machinePorts();

// The ports present that are the phone's cable (USB 067b:2303), in natural order. On
// Windows only the device database is asked (a cable is known by its USB ids), not the
// device namespace, so that a window can ask again whenever a device comes or goes.
std::vector<serial_port_info> machinePhoneCables();

// Where the port named as --port names it (a device path, or COMn on Windows) is
// plugged in, as the listing shows it; empty when the system does not say.
std::string portLocation(const std::string& port);

// The test build: a fake sysfs and /dev named by the environment (Q7N4_TEST_SYSFS,
// Q7N4_TEST_DEV) stand for the machine's ports. Call at start-up only.
void useTestPortListingRoots();
