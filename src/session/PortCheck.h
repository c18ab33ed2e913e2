#pragma once

// Before an attempt: whether the port can be this program's, and if not, why, in terms
// a user can act on. The window lets an attempt fail at the port; the command line asks
// first, so that the user learns the reason before being told to switch the phone on.

#include <string>

#include "serial_failure.h"

enum class PortProblem {
    none,
    noSuchDevice,     // nothing at that name: the cable is unplugged, or a typo
    notSerialPort,    // something is there, but no serial port (a file, a disk)
    permissionDenied, // the user may not open it (the dialout group)
    inUse,            // another program holds it
    unusable,         // any other refusal of the system
};

// Takes the port's lock for this program (held until the attempt's end lets it go) and
// opens the port for the attempt, which goes on with that handle. On a problem,
// serial_last_failure() holds the system's words.
PortProblem claimPort(const char* portName);

// What a failed serial call says about the port; none when no call failed.
PortProblem portProblemOf(const serial_failure& failure);
