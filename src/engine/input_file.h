#pragma once

// Opening a file that the engine reads (the firmware file, the boot-loader HEX file):
// only a regular file. A named pipe would block the open or the read for ever, and a
// device such as /dev/zero never ends; neither is opened.

#include <cstdio>

enum class input_file_kind { regular, missing, directory, pipe, device, other };

// The kind of what `path` names, links followed.
input_file_kind input_file_kind_of(const char* path);

// Opens `path` with the stdio `mode` ("rb", "r") when it is a regular file; nullptr
// otherwise, or when it cannot be opened. Never blocks on what it finds.
std::FILE* open_input_file(const char* path, const char* mode);
