#pragma once

// The operating instructions that Memo1 shows in every language. They are part of
// the window's design; nothing replaces them at run time.

#include <QString>

// The 36 design lines joined by line breaks (no break after the last line).
QString memo1DesignText();
