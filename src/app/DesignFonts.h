#pragma once

// The faces and the text height of the window's design, and how they render on Linux.

#include <QFont>

// The design face of the window and its controls.
extern const char* const DESIGN_FACE; // "MS Sans Serif"
// The face used with the Chinese texts (Language 1).
extern const char* const CHINESE_FACE; // "新細明體"
constexpr int DESIGN_PIXEL_SIZE = 13;  // height -13: 10 point at 96 pixels per inch

// The design font: DESIGN_FACE, DESIGN_PIXEL_SIZE, bold or regular.
QFont designFont(bool bold);

// Returns font with only its face changed.
QFont withFace(QFont font, const char* face);

// Maps the Windows face names of the design to faces that Debian installs, so that
// the texts (the Chinese ones included) render: "新細明體" to AR PL UMing TW
// (fonts-arphic-uming), "MS Sans Serif" to a plain sans face.
void installFontSubstitutions();
