#pragma once

// What one tile shows, already in the user's words: the window draws it and decides
// nothing. Filled from the station core's snapshot of a slot.

#include <QString>

struct TileView {
    // How the tile is coloured: the slot's state as the core names it, reduced to what
    // a colour can say.
    enum class Tone { waiting, working, updated, failed, portProblem, switchedOff, cableOut };

    QString key;      // the slot: its location, else its port name (never shown)
    QString label;    // the technician's name for the slot ("A-3"), or empty
    QString port;     // the port's present name ("ttyUSB3")
    QString location; // the socket, when the system gives one
    QString state;    // the state in words ("Writing 42 %", "Port problem")
    QString detail;   // what the state needs said further (the port problem's cause)
    Tone tone = Tone::waiting;
    int permille = -1; // the bar by bytes written, 0..1000; -1: no bar
    QString timeLeft;  // while writing ("2:31 left")
    QString identity;  // the phone, once read; after its end until the next phone starts
    QString outcome;   // after the phone's end
    QString duration;  // how long the phone took, after its end
    int updated = 0, failed = 0;
    bool enabled = true;  // the technician has not switched the slot off
    bool running = false; // started: goes phone after phone until stopped

    bool operator==(const TileView& other) const;
    bool operator!=(const TileView& other) const { return !(*this == other); }
};
