#pragma once

// Lines that are redrawn in place must fit the terminal's width: a line that wraps
// leaves its first part behind at every redraw.

#include <string>

// The columns a UTF-8 text takes: East Asian wide characters two, others one.
int displayWidth(const std::string& utf8);

// The text cut to at most `columns` columns, never inside a character.
std::string fitToWidth(const std::string& utf8, int columns);
