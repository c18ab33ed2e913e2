#pragma once

// q7n4-flash --wait: before the phone, the cable. A port named by a device path waits
// until the device exists; without --port, until exactly one phone cable is attached.
// Returns only when it is there (a cancel ends the process meanwhile).

#include <functional>
#include <string>

#include "PortChoice.h"

// `note` tells the user once what is awaited. False with `problem` set when the named
// port can never come (PORT is of neither form).
bool waitForPort(const std::string& requested, PortChoice& port, std::string& problem,
                 const std::function<void(const std::string&)>& note);
