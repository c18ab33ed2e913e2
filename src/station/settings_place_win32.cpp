// Where the bench's settings live on Windows (the user's roaming application data), and
// how they are written.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "FileReplace.h"
#include "StationCore.h"
#include "wide_text_win32.h"

namespace
{

// Gives only the number, for example error 3 becomes "Windows error 3".
std::string systemWords(DWORD error)
{
    return "Windows error " + std::to_string(error);
}

// Makes FOLDER and any missing parents. It climbs to the parent only when creation fails with
// path-not-found, then retries the child. An empty path counts as made.
bool makeFolders(const std::wstring& folder)
{
    if (folder.empty() || CreateDirectoryW(folder.c_str(), nullptr) ||
        GetLastError() == ERROR_ALREADY_EXISTS)
        return true;
    if (GetLastError() != ERROR_PATH_NOT_FOUND)
        return false;
    const std::size_t slash = folder.find_last_of(L"\\/");
    // A slash at index 2 or lower, as in C:\q7n4, would leave only a drive to create, so the climb
    // stops there and fails.
    return slash != std::wstring::npos && slash > 2 && makeFolders(folder.substr(0, slash)) &&
           (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
}

} // namespace

std::string defaultBenchSettingsPath()
{
    // Empty when APPDATA is unset or empty, and callers must treat that as no path.
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (appData == nullptr || appData[0] == L'\0')
        return {};
    return utf8FromWide(appData) + "\\q7n4\\bench.conf";
}

bool replaceFileWith(const std::string& path, const std::string& text, std::string& problem)
{
    const std::wstring wide = wideFromUtf8(path);
    const std::size_t slash = wide.find_last_of(L"\\/");
    // A path without a slash is written where it stands, with no folder step.
    if (slash != std::wstring::npos && !makeFolders(wide.substr(0, slash))) {
        problem = "cannot make the folder of " + path + ": " + systemWords(GetLastError());
        return false;
    }
    // The text goes to a sibling ".new" file that then replaces the target, so the target holds
    // either the old or the new text whole.
    const std::wstring fresh = wide + L".new";
    const HANDLE file = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE;
    if (ok) {
        DWORD written = 0;
        ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
             written == text.size() && FlushFileBuffers(file);
        // Close runs first in the expression, so an opened handle is closed even when the write
        // failed.
        ok = CloseHandle(file) && ok;
    }
    if (!ok || !MoveFileExW(fresh.c_str(), wide.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The message reads the error before DeleteFileW can change it; a failed delete of the
        // leftover is ignored.
        problem = "cannot write " + path + ": " + systemWords(GetLastError());
        DeleteFileW(fresh.c_str());
        return false;
    }
    return true;
}
