/*
 * Opens a file by a UTF-8 path: on Windows the path and mode are widened to UTF-16 for _wfopen;
 * elsewhere fopen takes them unchanged.
 */
#include "utf8_file.h"

#ifdef _WIN32
#include <windows.h>

std::wstring wide_of_utf8(const char* text)
{
    // Asked with no buffer, the call returns the length needed, NUL included, because -1 makes it
    // count the terminator.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), size);
    wide.pop_back(); // the terminating NUL the call wrote
    return wide;
}

std::FILE* open_utf8_file(const char* path, const char* mode)
{
    return _wfopen(wide_of_utf8(path).c_str(), wide_of_utf8(mode).c_str());
}
#else
std::FILE* open_utf8_file(const char* path, const char* mode)
{
    return std::fopen(path, mode);
}
#endif
