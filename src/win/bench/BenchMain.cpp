// q7n4-bench: many phones from one window, a tile per phone cable.
//   q7n4-bench [--dir DIR] [--record FILE] [--start] [PORT...]

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <exception>
#include <string>
#include <vector>

#include "BenchWindow.h"
#include "BenchWords.h"
#include "CliText.h"
#include "CommandLine.h"
#include "FlasherSupervision.h"
#include "StationCore.h"
#include "WideText.h"

namespace
{

void showBox(const std::string& text, int language)
{
    MessageBoxW(nullptr, widen(text).c_str(), widen(benchWord(BenchWord::caption, language)).c_str(),
                MB_OK | MB_TASKMODAL);
}

// The record file when none is named: records.csv in "Q7N4 bench" in the user's Documents,
// the folder made when it is missing. Empty when Windows names no Documents folder.
std::string defaultRecordPath()
{
    PWSTR documents = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents)))
        return {};
    std::wstring folder = std::wstring(documents) + L"\\Q7N4 bench";
    CoTaskMemFree(documents);
    CreateDirectoryW(folder.c_str(), nullptr); // already there is fine
    return narrow(folder + L"\\records.csv");
}

// A full path: each flasher works in its own process, the record in the core's.
std::string fullPath(const std::string& path)
{
    const std::wstring wide = widen(path);
    std::wstring full(MAX_PATH * 4, L'\0');
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size())
        return path;
    full.resize(length);
    return narrow(full);
}

int runBench(HINSTANCE instance, int showCommand, std::vector<std::string>& arguments)
{
    const int language = languageFromEnvironment();
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    FlashOptions options;
    std::string error;
    if (!parseBenchCommandLine(static_cast<int>(argv.size()), argv.data(), options, error) ||
        options.action != FlashOptions::Action::station) {
        showBox((error.empty() ? std::string() : error + "\n\n") + benchWord(BenchWord::usage, language),
                language);
        return error.empty() ? 0 : 2;
    }
    StationConfig config;
    config.flasherProgram = flasherPath(FlasherChoice::beside, argv[0]);
    config.dir = fullPath(options.dir);
    config.ports = options.ports;
    config.discoverCables = true;
    config.continuous = true;
    config.recordPath = options.record.empty() ? defaultRecordPath() : fullPath(options.record);
    config.settingsPath = defaultBenchSettingsPath();
    config.requireFirmwareCheck = true;

    BenchWindow bench(config, options.start, language);
    if (!bench.create(instance)) {
        showBox("the window could not be created", language);
        return 1;
    }
    ShowWindow(bench.handle(), showCommand);
    UpdateWindow(bench.handle());
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab, Shift+Tab, arrows and the buttons' keys, as in a dialog.
        if (bench.handle() != nullptr && IsDialogMessageW(bench.handle(), &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    // The command line in UTF-16, as Windows keeps it: a folder named in Chinese arrives whole.
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int index = 0; index < count; ++index)
        arguments.push_back(narrow(wide[index]));
    LocalFree(wide);
    try {
        return runBench(instance, showCommand, arguments);
    } catch (const std::exception& failure) {
        showBox(failure.what(), 0);
    }
    return 1;
}
