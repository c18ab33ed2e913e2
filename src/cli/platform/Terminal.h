#pragma once

// The terminal on standard output, and text to any of the standard streams.

#include <cstdio>
#include <string>

// Whether standard output is a terminal that takes our text and redraws a row in place
// (a POSIX terminal; on Windows any console, drawn through the console's own calls).
bool standardOutputIsTerminal();

// The columns of the terminal on standard output; 80 when it cannot tell.
int terminalColumns();

// UTF-8 text to `stream`. A Windows console gets it as UTF-16, so that Chinese shows on
// any code page; pipes, files and POSIX terminals get the bytes as they are.
void writeText(std::FILE* stream, const std::string& text);

// On the terminal `stream` leads to: clears the cursor's row from the cursor to its end.
void clearToRowEnd(std::FILE* stream);
// On the terminal `stream` leads to: moves the cursor `rows` rows up, to the row's start.
void moveUpRows(std::FILE* stream, int rows);

// Whether the user's own language setting, beside the locale's variables, is Traditional
// Chinese for Taiwan (the Windows UI language; POSIX has only the variables).
bool systemLanguageIsTaiwanChinese();
