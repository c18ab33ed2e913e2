#pragma once

// The operating instructions that Memo1 shows in every language. They are part of
// the window's design; nothing replaces them at run time.

#include <QString>

// The 36 design lines joined by line breaks (no break after the last line).
QString memo1DesignText();

class QPlainTextEdit;

// Where the box's face is a fallback for the design's Chinese face, gives it the
// largest whole-pixel height (at most the design's) at which the longest designed line
// fits the box's text width, so that every designed line stays on one row. In the
// designed face (or its Linux stand-in) nothing changes.
void fitMemoToFallbackFace(QPlainTextEdit& memo);
