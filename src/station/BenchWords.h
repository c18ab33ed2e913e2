#pragma once

// The bench windows' own words (their captions, buttons, fields, questions and the pieces
// of their lines), in the program's two languages: 0 English, 1 Traditional Chinese. One
// table for the Qt window and the Win32 one, so that both say the same thing the same
// way; what a slot's state is called comes from the station core with the state
// (slotStateWords).
//
// The words are UTF-8. "&" marks a control's key ("(&S)" in Chinese); %1, %2, ... stand
// for values, filled in order (QString::arg in the Qt window, benchWordWith elsewhere).

#include <string>
#include <vector>

enum class BenchWord {
    caption,          // the window's title
    firmware,         // "Firmware:", before the firmware file's name
    firmwareRefused,  // before the firmware file's problem (the Qt window)
    checkingFirmware, // while the firmware file is checked (the Win32 window)
    bytes,            // "%1 bytes"
    startAll,
    stopAll,
    writeLimit, // beside a box that shows noLimit for 0 (the Qt window)
    noLimit,
    writeLimitZeroNone, // beside a plain number field (the Win32 window)
    target,             // as writeLimit
    noTarget,
    targetZeroNone,
    // The chosen tile's commands: buttons under the tiles (Qt), the tile's menu (Win32).
    startSlot,
    stopSlot,
    switchOff,
    switchOn,
    rename,
    slotStarted,     // on the tile's port line (the Qt window)
    slotSwitchedOff, // likewise
    timeLeft,        // "%1 left"
    countsTile,      // "%1 updated, %2 failed" (the Win32 window's tiles)
    counts,          // the window's: updated, failed, being written
    countsLeft,      // after counts when there is a target
    records,         // "Records:", before the record file
    chooseRecord,    // the Qt window's button for another record file
    recordFilter,    // its dialog's file types
    openFolder,      // opens the record file's folder
    linesWaiting,    // "%1 record lines wait: %2" (the file's problem)
    closeQuestion,   // closing while phones are written
    closeTitle,      // the title of the Qt window's box that asks it
    stopAndClose,    // the Win32 window's answers, in the window itself
    keepWriting,
    stopping,        // after the counts (Qt) or the caption (Win32) while the tiles stop
    commandLineHelp, // the Win32 window's box after a command line it does not understand
    // (the last: tests go through the words up to it)
};

// The words, UTF-8; never null.
const char* benchWord(BenchWord word, int language);
// The words with %1, %2, ... replaced by `values` in order; a number with no value
// stays as it is.
std::string benchWordWith(BenchWord word, int language, const std::vector<std::string>& values);
