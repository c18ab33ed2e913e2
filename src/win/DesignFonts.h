#pragma once

// The window's fonts: a face at the design's text height (13 pixels), bold or regular.

#include <windows.h>

#include <string>

#include "WindowDesign.h"

// The caller owns the font (DeleteObject). The design's Chinese face (windowDesign::
// CHINESE_FACE) is asked for with the Traditional Chinese character set, and on a
// system without it the face chineseFace() finds is used at the same height.
// HEIGHT is the character height in pixels.
HFONT createDesignFont(const char* face, bool bold, int height = windowDesign::FONT_HEIGHT);

// The installed face that draws the Chinese texts: "新細明體" where the Traditional
// Chinese fonts are installed, else its English name "PMingLiU", else "Microsoft
// JhengHei UI", else the first face that covers Big5. Empty when none does.
std::wstring chineseFace();

// Whether FACE is the design's Chinese face, by its Chinese or its English name.
bool isDesignedChineseFace(const std::wstring& face);
