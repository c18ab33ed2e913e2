#pragma once

// The window's fonts: a face at the design's text height (13 pixels), bold or regular.

#include <windows.h>

// The caller owns the font (DeleteObject).
HFONT createDesignFont(const char* face, bool bold);
