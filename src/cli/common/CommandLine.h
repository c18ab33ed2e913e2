#pragma once

// The command lines of q7n4-flash and q7n4-station.

#include <string>
#include <vector>

struct FlashOptions {
    enum class Action { update, listPorts, station, help, version } action = Action::update;
    std::string port;               // empty: the one phone cable attached
    std::vector<std::string> ports; // the station's ports
    std::string dir = ".";
    bool json = false;
    bool quiet = false;
    bool wait = false;       // q7n4-flash --wait: for the cable, then for the phone, unbounded
    bool continuous = false; // q7n4-station --continuous: phone after phone until Ctrl-C
    std::string record;      // --record FILE: a line per attempt appended
    std::string trace;       // q7n4-flash --trace FILE: the wire, for whoever helps
    bool start = false;      // q7n4-bench --start: every slot started as the window opens
};

// False with `error` set when the line is not understood.
bool parseFlashCommandLine(int argc, const char* const* argv, FlashOptions& options,
                           std::string& error);
// q7n4-station [--dir DIR] [--json] PORT...: the station action, or help/version.
bool parseStationCommandLine(int argc, const char* const* argv, FlashOptions& options,
                             std::string& error);
// q7n4-bench [--dir DIR] [--record FILE] [--start] [PORT...]: the bench windows. Ports
// are optional (the windows find the phone cables themselves); a port named twice is
// refused as for the station.
bool parseBenchCommandLine(int argc, const char* const* argv, FlashOptions& options,
                           std::string& error);
