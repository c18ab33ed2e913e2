#pragma once

// The terminal on standard output.

// Whether standard output is a terminal that takes UTF-8 and redraws a line in place
// (on Windows, the console is switched to both).
bool standardOutputIsTerminal();

// The columns of the terminal on standard output; 80 when it cannot tell.
int terminalColumns();

// Whether the user's own language setting, beside the locale's variables, is Traditional
// Chinese for Taiwan (the Windows UI language; POSIX has only the variables).
bool systemLanguageIsTaiwanChinese();
