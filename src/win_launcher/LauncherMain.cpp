// The Start-menu entries' launcher. The window and the command-line programs work on the
// files in their current folder; the installer writes only what is every account's, so
// each person's folder is made here, on their own first start:
//   q7n4-update-launcher            the window (q7n4-update.exe) in the update folder
//   q7n4-update-launcher --bench    the bench window (q7n4-bench.exe) there
//   q7n4-update-launcher --prompt   a command prompt there, the program folder first on
//                                   its PATH, q7n4-flash's help shown
// The programs sit beside this one.

#include "SystemMessage.h"
#include "UpdateFolder.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

namespace
{
const wchar_t* const CAPTION = L"Tolvek Q7N4 Update";
const wchar_t* const PROMPT_TITLE = L"Q7N4 Command Prompt";

void showProblem(const std::wstring& text)
{
    MessageBoxW(nullptr, text.c_str(), CAPTION, MB_OK | MB_ICONERROR);
}

// The folder this program was started from (long paths included).
std::wstring programFolder()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    const std::size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

std::wstring environmentVariable(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return L"";
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// Started from the Start menu, this program may bring a window to the front, but a
// program it starts may not unless it is given that right: without it the window would
// open behind the one in front. So the program starts suspended and runs once it has it.
bool start(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
           STARTUPINFOW& startup, DWORD flags)
{
    std::wstring commandLine = L"\"" + program + L"\"" + arguments;
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, FALSE,
                        flags | CREATE_SUSPENDED, nullptr, folder.c_str(), &startup, &process)) {
        showProblem(program + L"\n" + systemMessage(GetLastError()));
        return false;
    }
    AllowSetForegroundWindow(process.dwProcessId); // fails harmlessly where we may not
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool startWindow(const std::wstring& program, const std::wstring& folder, int showCommand)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(showCommand);
    return start(program, L"", folder, startup, 0);
}

// The prompt's own PATH, not the account's or the machine's: nothing outside it changes.
bool startPrompt(const std::wstring& programs, const std::wstring& folder)
{
    const std::wstring path = environmentVariable(L"PATH");
    SetEnvironmentVariableW(L"PATH",
                            path.empty() ? programs.c_str() : (programs + L";" + path).c_str());
    std::wstring system(MAX_PATH, L'\0');
    system.resize(GetSystemDirectoryW(system.data(), MAX_PATH));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring title = PROMPT_TITLE;
    startup.lpTitle = title.data();
    return start(system + L"\\cmd.exe", L" /K q7n4-flash --help", folder, startup,
                 CREATE_NEW_CONSOLE);
}
} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand)
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    const bool prompt = count == 2 && std::wcscmp(arguments[1], L"--prompt") == 0;
    const bool bench = count == 2 && std::wcscmp(arguments[1], L"--bench") == 0;
    const bool known = count == 1 || prompt || bench;
    LocalFree(arguments);
    if (!known) {
        showProblem(L"Usage: q7n4-update-launcher [--bench | --prompt]");
        return 2;
    }

    const UpdateFolder folder = prepareUpdateFolder();
    if (folder.path.empty()) {
        showProblem(L"The update folder cannot be made / 無法建立更新資料夾:\n" + folder.problem);
        return 1;
    }
    const std::wstring programs = programFolder();
    const std::wstring window = programs + (bench ? L"\\q7n4-bench.exe" : L"\\q7n4-update.exe");
    const bool started =
        prompt ? startPrompt(programs, folder.path) : startWindow(window, folder.path, showCommand);
    return started ? 0 : 1;
}
