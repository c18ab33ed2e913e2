#include "FileSync.h"

#include <unistd.h>

bool syncToDisk(std::FILE* file)
{
    if (std::fflush(file) != 0)
        return false;
    return fsync(fileno(file)) == 0;
}
