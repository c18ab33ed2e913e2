#include "UpdateFolder.h"

#include "FolderNote.h"
#include "SystemMessage.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace
{
const wchar_t* const FOLDER_NAME = L"Q7N4-Update";
const wchar_t* const NOTE_NAME = L"README.txt";

std::wstring documentsFolder()
{
    wchar_t* raw = nullptr;
    std::wstring path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_CREATE, nullptr, &raw)))
        path = raw;
    CoTaskMemFree(raw);
    return path;
}

// Notepad reads UTF-8 best with a byte-order mark and CR LF line ends.
std::string noteForWindows()
{
    std::string text = "\xEF\xBB\xBF";
    for (const char* character = UPDATE_FOLDER_NOTE; *character != '\0'; ++character) {
        if (*character == '\n')
            text += '\r';
        text += *character;
    }
    return text;
}

// The note only where there is none: a note the person has edited stays theirs. A note
// that cannot be written whole is taken away again, so that the next start writes it.
void writeNoteIfMissing(const std::wstring& folder)
{
    const std::wstring path = folder + L"\\" + NOTE_NAME;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return; // there already, or the folder is not ours to write: the note is a courtesy
    const std::string text = noteForWindows();
    DWORD written = 0;
    const bool whole =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    CloseHandle(file);
    if (!whole)
        DeleteFileW(path.c_str());
}
} // namespace

UpdateFolder prepareUpdateFolder()
{
    const std::wstring documents = documentsFolder();
    if (documents.empty())
        return {L"", L"Windows names no Documents folder for this account."};
    const std::wstring path = documents + L"\\" + FOLDER_NAME;
    if (!CreateDirectoryW(path.c_str(), nullptr)) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (error != ERROR_ALREADY_EXISTS)
            return {L"", path + L"\n" + systemMessage(error)};
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return {L"", path + L"\n" + L"A file of that name is in the way."};
    }
    writeNoteIfMissing(path);
    return {path, L""};
}
