#pragma once

// Everything a view draws, copied out of the station core in one piece: plain values, no
// pointers into the core, so a view may keep it as long as it likes on its own thread.

#include <cstdint>
#include <string>
#include <vector>

#include "SlotState.h"

// How one phone ended. `localTime` as records write it (ISO 8601 with the zone's offset).
struct PhoneEnd {
    std::string localTime;
    std::string identity;      // the phone's identity text; empty when it was never read
    std::string outcome;       // the ending's word ("success", "wrong-region", ...)
    int exitStatus = -1;       // the flasher's exit status (see ExitStatus.h)
    std::string words;         // the outcome's words for the user, in the flasher's language
    bool updated = false;      // success, or updated without its log line
    bool partlyWritten = false; // failed after its download began: never switch it on
    double seconds = 0;        // the attempt, the wait for the phone included
    int block = 0, blocks = 0; // blocks reached, of the image's
    long finalReply = -1;      // the phone's final reply; -1 none
    double cpuSeconds = 0;     // its flasher's processor time
    std::string lastMessage;   // the flasher's last line that was no JSON (its complaint)
};

// A phone that failed, as the list of the run's failures and a slot's kept failure give it.
struct FailedPhone {
    std::string label;    // the slot's label then; empty when it has none
    std::string location; // the slot's location; empty when the system gives none
    std::string port;     // the port's name then
    PhoneEnd end;         // its cause: end.outcome (the word) and end.words (what to do)
};

struct SlotSnapshot {
    std::string key;      // the slot's identity: its location, else its port name
    std::string location; // "/dev/serial/by-path/..." or a Windows location path; may be empty
    std::string port;     // the port's present name ("COM7", "/dev/ttyUSB3")
    std::string label;    // the technician's label ("A-3"); empty when none is given
    bool present = true;  // false: its cable is out
    bool enabled = true;  // false: switched off, never touched
    bool started = false; // goes phone after phone until stopped
    SlotState state = SlotState::stopped;
    std::string stage;     // the flasher's own word for where it is ("connecting",
                           // "downloading", a port state, an outcome); "" before its first
    std::string stateText; // the flasher's own words for the live state (the port problem's
                           // text, "Waiting for COM7 to appear", ...); may be empty
    std::string identity;  // the phone on the cable now, once read
    // While writing: the firmware bytes the phone took, of all, and the time left.
    uint64_t bytesWritten = 0, bytesTotal = 0;
    double bytesPerSecond = 0, secondsLeft = 0;
    // The last phone's end: shown until the next phone's end (lastPhone.outcome empty
    // before the first).
    PhoneEnd lastPhone;
    // The slot's last failure, kept until the next phone on it has ended (`hasFailure`).
    bool hasFailure = false;
    FailedPhone lastFailure;
    int updated = 0, failed = 0; // this slot's phones in this run
    // Grows whenever anything above changes: a view redraws only the slots whose number
    // moved since it last drew.
    uint64_t version = 0;
};

// The counts of the whole bench for this run.
struct StationTotals {
    int updated = 0;
    int failed = 0;
    int beingWritten = 0; // slots with a phone (connecting, checking, writing)
    int target = 0;       // 0: none set
    int left = 0;         // target - updated, not below 0; 0 without a target
};

// The firmware file every slot writes, checked as the one-phone window checks it.
struct FirmwareFacts {
    bool checked = false;  // the check has run (it runs once, at the core's start)
    bool passed = false;   // false: no slot starts; `problem` says why
    std::string problem;   // the window's text for the failure
    std::string name;      // the file's name ("Q7N4-KRV-TW-Z105-0-V4_10_0.bin")
    std::string path;      // where it was read
    uint64_t size = 0;     // bytes
    std::string sha256;    // lower-case hex; empty when the file could not be read
};

// The record file: lines that could not be written yet wait in the core, in order.
struct RecordFacts {
    std::string path;        // empty: no record is kept
    int linesWaiting = 0;    // lines not yet in the file (it is held by another program)
    std::string problem;     // why the last write failed; empty once all lines are in
    std::vector<std::string> waitingLines; // those lines as the file would hold them
};

struct StationSnapshot {
    std::vector<SlotSnapshot> slots; // in the order they were found (or named)
    StationTotals totals;
    FirmwareFacts firmware;
    RecordFacts record;
    std::vector<FailedPhone> failures; // every failed phone of the run, oldest first
    int writeLimit = 0;                // slots writing at once; 0: no limit
    bool running = false;              // a flasher is alive or a slot is started
    bool anyPhone = false;             // a slot has a phone (see slotHasPhone)
    bool anyWriting = false;           // a slot writes: ending now leaves a phone partly written
    std::string settingsPath;          // the user's settings file; empty: none kept
    std::string settingsProblem;       // why it could not be read or written; empty: fine
};
