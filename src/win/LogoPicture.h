#pragma once

// The logo picture of Image1: the baseline JPEG stored in the program's resources,
// decoded by the system's own imaging codecs (WIC) into a bitmap of its natural size.

#include <windows.h>

#include <cstddef>

// A top-down 32-bit bitmap of the picture, or null when the data is not a picture
// the system can decode. The caller owns it (DeleteObject).
HBITMAP decodePicture(const void* bytes, std::size_t size);

// The logo as stored with the program (512 x 384), or null.
HBITMAP loadLogo();
