#pragma once

// The bench's settings a user keeps: each cable socket's label and whether it is switched
// off, and the write limit. A small text file a person can read and edit:
//
//   # q7n4 bench: a [slot ...] section per cable socket, named by its location
//   [bench]
//   write-limit = 2
//
//   [slot /dev/serial/by-path/pci-0000:00:14.0-usb-0:1.4:1.0-port0]
//   label = A-3
//   enabled = no
//
// A section's name runs to its last ']'; a value to the line's end, spaces trimmed.
// Lines it does not know are left out when it is written again.

#include <map>
#include <string>

struct SlotSettings {
    std::string label;
    bool enabled = true;
};

struct BenchSettings {
    std::map<std::string, SlotSettings> slots; // by the slot's key (location, else port)
    int writeLimit = 0;                        // 0: no limit
};

// Reads the file; a missing file is no settings (true). False with `problem` set when it
// exists but cannot be read.
bool readBenchSettings(const std::string& path, BenchSettings& settings, std::string& problem);
// The text of the file (UTF-8, LF).
std::string benchSettingsText(const BenchSettings& settings);
BenchSettings parseBenchSettings(const std::string& text);
// Writes the file whole (through a new file renamed over the old one, so a cut leaves
// either), making its folder; false with `problem` set when it cannot.
bool writeBenchSettings(const std::string& path, const BenchSettings& settings,
                        std::string& problem);
