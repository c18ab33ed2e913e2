#pragma once

// What one tile and the header show, as the window draws them: filled from the station
// core's snapshot (BenchCoreLink), compared with the last one drawn so that only tiles
// that changed are painted again.

#include <string>
#include <vector>

// The tile's colour, from its slot's state in the core.
enum class TileTone {
    idle,    // stopped, waiting, connecting, checking: the window's own colours
    writing, // the bar moves
    updated, // green
    failed,  // red: the phone failed
    port,    // amber: the port's state, not a failed phone
    out,     // grey: the cable is out, or the slot is switched off
};

struct TileView {
    std::string key;      // the slot: its location, else its port name
    std::string label;    // the technician's name for it, "A-3"; may be empty
    std::string port;     // its present port name, "COM7"
    std::string state;    // the state in words, in the user's language
    std::string detail;   // the cause, the time left while writing, the port's state
    std::string counts;   // "3 updated, 1 failed"
    std::string phone;    // the phone's identity, and the time its update took after it
    TileTone tone = TileTone::idle;
    int barPercent = -1; // -1: no bar
    bool barFailed = false;
    bool running = false;    // started: Enter stops it
    bool switchedOff = false;

    bool operator==(const TileView& other) const;
    bool operator!=(const TileView& other) const { return !(*this == other); }
    // The tile's text for whoever reads the window without seeing it (screen readers,
    // the tests' probe): its fields, tab-separated, in the order above.
    std::string accessibleText() const;
};

struct BenchView {
    std::string firmware; // "name  size  SHA-256 …", or why the file fails its check
    bool firmwareUsable = false;
    std::string counts; // the window's counts, with what is left to a target
    std::string recordFolder; // where the record file is; empty: none is kept
    std::string recordLine;   // the folder as shown, with lines that wait to be written
    bool anyPhone = false;    // some tile has a phone: connecting, checking or writing
    bool anyRunning = false;  // a flasher is alive or a tile is started
    int writeLimit = 0, target = 0;
    std::vector<TileView> tiles;
};
