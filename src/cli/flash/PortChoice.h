#pragma once

// Which port an update uses: a COM name as the window maps it, a device path, or the
// one phone cable attached.

#include <string>

struct PortChoice {
    std::string portName; // the engine's name: "COM4"; a device path stands in for COM1
    std::string device;   // the device path given or found; empty for a COM name
};

enum class PortChoiceResult { chosen, malformed, noSingleCable };

// `error` says why when no port is chosen: PORT is neither form, or no PORT is given
// and there is not exactly one phone cable. A relative device path is made absolute, so
// that the change into the update folder keeps it valid.
PortChoiceResult choosePort(const std::string& requested, PortChoice& choice, std::string& error);

// The name the user knows the port by.
std::string shownPortName(const PortChoice& choice);
