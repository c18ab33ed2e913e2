// q7n4-bench: many phones from one window, a tile per phone cable.
//   q7n4-bench [--dir DIR] [--record FILE] [--start] [PORT...]

#include <windows.h>

#include <shellapi.h>

#include <exception>
#include <string>
#include <vector>

#include "BenchConfig.h"
#include "BenchWindow.h"
#include "BenchWords.h"
#include "CliText.h"
#include "CommandLine.h"
#include "WideText.h"

namespace
{

void showBox(const std::string& text, int language)
{
    MessageBoxW(nullptr, widen(text).c_str(), widen(benchWord(BenchWord::caption, language)).c_str(),
                MB_OK | MB_TASKMODAL);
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
        showBox((error.empty() ? std::string() : error + "\n\n") +
                    benchWord(BenchWord::commandLineHelp, language),
                language);
        return error.empty() ? 0 : 2;
    }
    BenchWindow bench(benchStationConfig(options, argv[0], language), options.start);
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
