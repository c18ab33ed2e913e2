#pragma once

// The instructions box's font where the design's Chinese face is missing.

#include <windows.h>

// Where the window's Chinese face is a fallback (chineseFace() is not the designed one):
// that face, regular, at the largest whole-pixel height (at most the design's) at which
// the longest designed line fits the box's text width, measured in that face against
// the box's own formatting rectangle. Sets it on MEMO and returns it; the caller owns
// it. Returns nullptr and sets nothing where the designed face is installed.
HFONT fitMemoToFallbackFace(HWND memo);
