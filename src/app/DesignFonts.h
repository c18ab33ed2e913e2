#pragma once

// The faces and the text height of the window's design, and how they render on Linux.

#include <QFont>
#include <QStringList>

// The faces and height are the session's (windowDesign: FACE, CHINESE_FACE for the
// Chinese texts, FONT_HEIGHT).

// The design font: the design face at the design height, bold or regular.
QFont designFont(bool bold);

// Returns font with only its face changed.
QFont withFace(QFont font, const char* face);

// The faces that stand in for the design's Chinese face "新細明體" on Linux (Debian's
// fonts-arphic-uming): Ming faces of the same widths.
QStringList chineseFaceStandIns();

// Whether FONT is drawn in the design's Chinese face or its stand-in, not in a fallback.
bool drawnInDesignedChineseFace(const QFont& font);

// Maps the Windows face names of the design to faces that Debian installs, so that
// the texts (the Chinese ones included) render: "新細明體" to AR PL UMing TW
// (fonts-arphic-uming), "MS Sans Serif" to a plain sans face.
void installFontSubstitutions();
