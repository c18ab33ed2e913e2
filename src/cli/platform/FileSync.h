#pragma once

// A line appended to a record is on the disk before the next phone starts.

#include <cstdio>

// Flushes the stream and has the system write it to the disk (fsync, FlushFileBuffers);
// false when either fails.
bool syncToDisk(std::FILE* file);
