#include "FileSync.h"

#include <io.h>

bool syncToDisk(std::FILE* file)
{
    if (std::fflush(file) != 0)
        return false;
    return _commit(_fileno(file)) == 0; // FlushFileBuffers
}
