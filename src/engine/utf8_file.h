#pragma once

// Opening a file by its UTF-8 name. The program keeps every path in UTF-8; Windows takes
// a file's name whole only in UTF-16 (the narrow calls go through the ANSI code page and
// garble a Chinese name), so there the name is widened first.

#include <cstdio>
#include <string>

// fopen with a UTF-8 name; nullptr with errno set when it cannot be opened.
std::FILE* open_utf8_file(const char* path, const char* mode);

#ifdef _WIN32
// The UTF-16 form of a UTF-8 text; an invalid sequence becomes U+FFFD.
std::wstring wide_of_utf8(const char* text);
#endif
