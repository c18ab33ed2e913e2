#pragma once

// The ports a command line names, in the one form the engine and the user know them.

#include <string>

// "COM14" for "COM14", "com14", "Com14" and "\\.\COM14": Windows' port names are
// case-blind, and its device namespace's prefix names the same port. A device path
// (Linux) is kept as given. Empty when `given` can be neither.
std::string portNamed(const std::string& given);

// Why `given` is refused, in the words of this system's port names.
std::string portNameRefusal(const std::string& given);
