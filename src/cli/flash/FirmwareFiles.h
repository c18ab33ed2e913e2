#pragma once

// The firmware file and the boot loader as the window checks and loads them before it
// opens: 0, or the exit status, with `problem` the text that says why.

#include <string>

// In the current folder; the images stay loaded for the update.
int loadFirmwareFiles(std::string& problem);

// The station's check, once before any port starts: the folder `dir` and the files in it.
// A folder that cannot be worked in is a bad command line.
int checkFirmwareFolder(const std::string& dir, std::string& problem);
