/*
 * Flushes, then commits the descriptor to disk; records open through the UTF-16 form of their
 * UTF-8 path.
 */
#include "FileSync.h"

#include <io.h>
#include <share.h>

#include "utf8_file.h"

bool syncToDisk(std::FILE* file)
{
    if (std::fflush(file) != 0)
        return false;
    return _commit(_fileno(file)) == 0; // FlushFileBuffers
}

std::FILE* openRecordForAppend(const std::string& path)
{
    return _wfsopen(wide_of_utf8(path.c_str()).c_str(), L"ab", _SH_DENYNO);
}
