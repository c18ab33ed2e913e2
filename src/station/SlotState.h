#pragma once

// What a slot (a cable socket of the bench) is doing now. The core alone changes it, in
// one place per transition; views only draw it.

enum class SlotState {
    off,            // switched off by the technician: its port is never touched
    stopped,        // on, not started: no flasher runs on it
    cableOut,       // its cable is out (the port is gone); back in the same socket, same slot
    waitingForTurn, // started, but the write limit is reached: its flasher starts when a
                    // writing slot ends (do not switch its phone on yet)
    waitingForPhone, // its flasher waits for the phone to be switched on
    portProblem,     // the port cannot be used (in use, permission, not a serial port): a
                     // problem of the port, not a failed phone; the flasher tries again
    connecting,      // the phone's boot ROM answered, the boot loader is being started
    checkingPhone,   // its identity is read and checked
    writing,         // the firmware is being written (see the slot's bytes)
    updated,         // the last phone was updated (not started: nothing more comes)
    failed,          // the last phone failed (not started: nothing more comes)
    stopping,        // a stop was passed to its flasher; its end has not come yet
};

// A word for scripts and logs ("waiting-for-phone"); never translated.
const char* slotStateName(SlotState state);

// The state in the user's words: language 0 English, 1 Traditional Chinese.
const char* slotStateWords(SlotState state, int language);

// Whether a phone is being written or about to be (connecting, checking, writing): the
// window asks before it closes, and holds off the session's end, while any slot is so.
bool slotHasPhone(SlotState state);
