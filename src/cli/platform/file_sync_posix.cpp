/*
 * fflush hands buffered bytes to the kernel before fsync writes them to disk.
 */
#include "FileSync.h"

#include <unistd.h>

bool syncToDisk(std::FILE* file)
{
    if (std::fflush(file) != 0)
        return false;
    return fsync(fileno(file)) == 0;
}

std::FILE* openRecordForAppend(const std::string& path)
{
    return std::fopen(path.c_str(), "ab");
}
