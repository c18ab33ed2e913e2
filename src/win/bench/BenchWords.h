#pragma once

// The bench window's own words (its caption, buttons, fields and questions), in the
// program's two languages: 0 English, 1 Traditional Chinese. What a slot's state is
// called comes from the station core with the state.

enum class BenchWord {
    caption,
    startAll,
    stopAll,
    openFolder,
    limit,       // "Writing at once (0: no limit):"
    target,      // "Target (0: none):"
    firmware,    // "Firmware:"
    records,     // "Records:"
    startTile,   // the tile's menu
    stopTile,
    rename,
    switchOff,
    switchOn,
    closeQuestion, // closing while phones are written
    stopAndClose,
    keepWriting,
    closing,       // the caption's ending while the tiles stop
    // Pieces of the tiles' and the header's lines.
    timeLeft,     // "%s left"
    countsTile,   // "%d updated, %d failed"
    countsWindow, // "Updated %d   Failed %d   Being written %d"
    countsLeft,   // "   Left to target %d"
    bytes,        // "%s bytes"
    checking,     // the firmware file is being checked
    linesWaiting, // "%d record lines wait: %s"
    usage,        // the command line, after one that is not understood
};

const char* benchWord(BenchWord word, int language);
