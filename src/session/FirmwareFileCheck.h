#pragma once

// The decision of the check of the firmware file before the window is shown: the file
// must be readable and its whole-file check value must be 0x0ADA6100.

#include <string>

#include "Multilang.h"

// True when the file passes; otherwise false, and `message` is the text that ends the
// start-up, made from the table's texts (empty when the table holds none).
bool firmwareFilePasses(const std::string& fileName, const std::string (&langText)[LANG_TEXT_SLOTS],
                        std::string& message);
