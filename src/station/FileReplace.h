#pragma once

// A small file written whole: a new file beside it, renamed over the old one, so a power
// cut leaves the old or the new, never half of one. Its folder is made when missing.

#include <string>

// False with `problem` set when it cannot be written.
bool replaceFileWith(const std::string& path, const std::string& text, std::string& problem);
