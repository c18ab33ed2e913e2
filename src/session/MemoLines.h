#pragma once

// The operating instructions of the text box Memo1, the same in every language: part
// of the window's design, shown by every window front-end and never replaced.

constexpr int MEMO1_LINE_COUNT = 36;

// UTF-8. Line 26 is empty; lines 7, 10 and 13 hold one blank each. Leading blanks
// belong to the line: they indent the continuation of a numbered step.
extern const char* const MEMO1_LINES[MEMO1_LINE_COUNT];
