#pragma once

// The serial ports of this machine, as its system lists them.

#include <string>
#include <vector>

// q7n4-flash --list-ports: the serial ports present, one line each, the phone's cable
// marked; with `json` one JSON object per port. Returns the exit status.
int listPorts(bool json);

// Whether this system tells which port is a phone cable (USB 067b:2303); where it does
// not, the user names the port.
bool findsPhoneCables();
// The device paths of the phone cables attached, in the listing's order.
std::vector<std::string> phoneCableDevices();

// The test build: a fake sysfs and /dev named by the environment (Q7N4_TEST_SYSFS,
// Q7N4_TEST_DEV) stand for the machine's ports. Call at start-up only.
void useTestPortListingRoots();
