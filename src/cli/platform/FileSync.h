#pragma once

// A line appended to a record is on the disk before the next phone starts.

#include <cstdio>

// Flushes the stream and has the system write it to the disk (fsync, FlushFileBuffers);
// false when either fails.
bool syncToDisk(std::FILE* file);

#include <string>

// Opens a record for appending (created when missing); nullptr with errno set when it
// cannot. On Windows others may read and write it meanwhile (share read/write), so a
// spreadsheet can show it while the bench writes.
std::FILE* openRecordForAppend(const std::string& path);
