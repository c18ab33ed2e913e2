#pragma once

// Whether standard output is a terminal that takes UTF-8 and redraws a line in place
// (on Windows, the console is switched to both).
bool standardOutputIsTerminal();
