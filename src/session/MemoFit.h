#pragma once

// The instructions' text height where the designed Chinese face is missing. A fallback
// face's glyphs are wider, so at the designed height each designed line would wrap a
// second time (the row of stars broken in two, sentences split into fragments).

#include <functional>

// Below this the instructions would be too small to read; they stay at it.
constexpr int MEMO_SMALLEST_HEIGHT = 8;

// The design's height (windowDesign::FONT_HEIGHT) when the longest designed line fits the
// box's text width at it, else the largest whole-pixel height below it at which it fits,
// MEMO_SMALLEST_HEIGHT at the least. `fitsAt(height)` says whether the longest line of
// MEMO1_LINES fits, measured in the face actually chosen at that character height.
int fallbackMemoHeight(const std::function<bool(int height)>& fitsAt);
