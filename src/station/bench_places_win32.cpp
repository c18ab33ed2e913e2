// Where the bench's record goes on Windows (the user's Documents), and its paths made whole.

#include <windows.h>

#include <shlobj.h>

#include "BenchConfig.h"
#include "wide_text_win32.h"

std::string defaultBenchRecordPath(const std::string&)
{
    PWSTR documents = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents))) {
        CoTaskMemFree(documents);
        return {};
    }
    const std::wstring folder = std::wstring(documents) + L"\\Q7N4 bench";
    CoTaskMemFree(documents);
    CreateDirectoryW(folder.c_str(), nullptr); // already there is fine
    return utf8FromWide(folder + L"\\records.csv");
}

std::string benchStationPath(const std::string& path)
{
    const std::wstring wide = wideFromUtf8(path);
    std::wstring full(MAX_PATH * 4, L'\0');
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size())
        return path;
    full.resize(length);
    return utf8FromWide(full);
}
