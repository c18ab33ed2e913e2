#pragma once

// What the station knows of one phone, built from its flasher's JSON lines.

#include <chrono>
#include <cstdint>
#include <string>

#include "Record.h"

struct StationPhone {
    using clock = std::chrono::steady_clock;

    std::string port;
    std::string stage = "starting"; // the flasher's word: its stage, port state or outcome
    bool portState = false;         // `stage` is a port's state (--wait), not a phone's
    std::string text;               // the flasher's latest words for the user
    int block = 0, blocks = 0;
    uint64_t bytes = 0, totalBytes = 0; // firmware bytes the phone took, of all
    double bytesPerSecond = 0, secondsLeft = 0;
    long finalReply = -1;       // -1: none
    std::string identity;       // the phone's identity text, once read
    std::string device;         // the device the flasher opened
    std::string location;       // where its port is plugged in, when the system says
    bool phoneAnswered = false; // the flasher got past the connect
    bool downloadBegun = false; // its download stage or a block came: from then on the
                                // phone is partly written until it is updated
    bool outcomeSeen = false;   // the flasher's outcome line came, with the figures below
    std::string outcomeWords;   // the outcome line's text: what happened, what to do
    double seconds = 0, waitSeconds = 0;
    unsigned long long bytesSent = 0;
    std::string lastMessage; // a line that was no JSON (an error of the flasher, say)
    bool ended = false;
    int exitStatus = -1;
    double cpuSeconds = 0; // of its flasher process, user and system
    clock::time_point started{};
    clock::time_point finished{};

    // Takes one line of the flasher's output.
    void take(const std::string& line);
    std::string statusLine() const;
    // Whether the phone took firmware and then failed: it is only partly written.
    bool partlyWritten() const;
    // The record of the attempt that has ended (seconds of the process when the flasher
    // wrote no outcome).
    AttemptRecord record() const;
};
