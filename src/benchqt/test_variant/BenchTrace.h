#pragma once

// The test build's trace: what the window drew, on standard output, one line per change,
// for tests that drive the real program from outside.
//   firmware NAME SIZE SHA256 passed|refused
//   tile KEY | LABEL | PORT | STATE | ... | UPDATED/FAILED   (TileModel::describe)
//   totals updated U failed F writing W left L running 0|1

#include <functional>

#include "StationSnapshot.h"

class BenchWindow;

// Called after each redraw of `window`.
std::function<void(const StationSnapshot&)> traceBench(const BenchWindow& window);
