#pragma once

// The bench window's own words (its buttons, headings and totals), in the program's two
// languages: 0 English, 1 Traditional Chinese. What a slot or a phone is doing comes
// from the station core in words already.

#include <QString>

enum class BenchWord {
    title,
    firmware,
    firmwareRefused,
    startAll,
    stopAll,
    startTile,
    stopTile,
    switchOff,
    switchOn,
    rename,
    limit,
    noLimit,
    target,
    noTarget,
    records,
    openFolder,
    chooseRecord,
    recordFilter,
    updated,
    failed,
    writing,
    leftToTarget,
    started,
    off,
    closeTitle,
    closeQuestion,
    stopping,
};

QString benchText(BenchWord word, int language);
