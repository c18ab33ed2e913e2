#pragma once

// Lines that are redrawn in place must fit the terminal's width: a line that wraps
// leaves its first part behind at every redraw.

#include <string>
#include <vector>

// The columns a UTF-8 text takes: East Asian wide characters two, others one.
int displayWidth(const std::string& utf8);

// The text cut to at most `columns` columns, never inside a character.
std::string fitToWidth(const std::string& utf8, int columns);

// The text in lines of at most `columns` columns, broken after a space where one is in
// reach, else between characters; every line after the first starts with `indent`.
// Nothing is lost: for a list whose every word counts, where a cut row would hide them.
std::vector<std::string> wrapToWidth(const std::string& utf8, int columns,
                                     const std::string& indent);
