/*
 * Tells what a path names by stat (a wide path on Windows) and maps the mode bits to a kind; opens
 * only a regular file. Since the name can change between that look and the open, the opened handle
 * is checked again with fstat. On POSIX the open is non-blocking so that a pipe swapped in cannot
 * stall it, and blocking is restored before fdopen.
 */
#include "input_file.h"

#include <sys/stat.h>
#include <sys/types.h>

#include "utf8_file.h"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{

#ifdef _WIN32
using file_status = struct _stat64;
int status_of(const char* path, file_status& status)
{
    // The UTF-8 path is widened so that non-ASCII names resolve.
    return _wstat64(wide_of_utf8(path).c_str(), &status);
}
#else
using file_status = struct stat;
int status_of(const char* path, file_status& status)
{
    return stat(path, &status);
}
#endif

input_file_kind kind_from_mode(unsigned mode)
{
    // S_IFMT keeps the type bits and drops the permission bits.
    switch (mode & S_IFMT) {
    case S_IFREG:
        return input_file_kind::regular;
    case S_IFDIR:
        return input_file_kind::directory;
    case S_IFCHR:
#ifdef S_IFBLK
    // Where S_IFBLK or S_IFIFO is undefined, such files fall to other.
    case S_IFBLK:
#endif
        return input_file_kind::device;
#ifdef S_IFIFO
    case S_IFIFO:
        return input_file_kind::pipe;
#endif
    default:
        return input_file_kind::other;
    }
}

} // namespace

input_file_kind input_file_kind_of(const char* path)
{
    file_status status{};
    // A failed stat, such as no such file or no permission, counts as missing.
    if (path == nullptr || status_of(path, status) != 0)
        return input_file_kind::missing;
    return kind_from_mode(static_cast<unsigned>(status.st_mode));
}

std::FILE* open_input_file(const char* path, const char* mode)
{
    if (input_file_kind_of(path) != input_file_kind::regular)
        return nullptr;
#ifdef _WIN32
    std::FILE* file = open_utf8_file(path, mode);
    if (file == nullptr)
        return nullptr;
    file_status status{};
    if (_fstat64(_fileno(file), &status) != 0 ||
        kind_from_mode(static_cast<unsigned>(status.st_mode)) != input_file_kind::regular) {
        std::fclose(file);
        return nullptr;
    }
    return file;
#else
    // The name may have been swapped for a pipe since the look above: open without
    // waiting for a writer, then judge what was opened.
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    file_status status{};
    // Any failure here closes the descriptor, so nothing leaks.
    if (fstat(descriptor, &status) != 0 ||
        kind_from_mode(static_cast<unsigned>(status.st_mode)) != input_file_kind::regular ||
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(descriptor);
        return nullptr;
    }
    std::FILE* file = fdopen(descriptor, mode);
    // When fdopen fails the descriptor is still ours to close.
    if (file == nullptr)
        close(descriptor);
    return file;
#endif
}
