#pragma once

// q7n4-flash --wait: before the phone, the cable. A port named by a device path waits
// until the device exists; without --port, until exactly one phone cable is attached.
// Returns only when it is there (a cancel ends the process meanwhile).

#include <functional>
#include <string>

#include "PortChoice.h"

// `port` is the port named on the command line, or empty to wait for the one phone
// cable; `note` tells the user once what is awaited, in the language (0 English, 1
// Traditional Chinese). A COM name's device is looked for as serial_device_path finds it
// from the current folder.
void waitForPort(PortChoice& port, int language,
                 const std::function<void(const std::string&)>& note);
