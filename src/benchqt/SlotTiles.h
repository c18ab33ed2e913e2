#pragma once

// The station core's snapshot in the tiles' words: what each tile and the totals line
// show. Nothing is decided here that the core has not said.

#include <vector>

#include "BenchWindow.h"
#include "StationSnapshot.h"
#include "TileView.h"

TileView tileOf(const SlotSnapshot& slot, int language);
std::vector<TileView> tilesOf(const StationSnapshot& snapshot, int language);
BenchTotals totalsOf(const StationSnapshot& snapshot);

// "1:05" or "1:02:05".
QString clockText(double seconds);
