#include "FirmwareFiles.h"

#include <filesystem>
#include <system_error>

#include "CliText.h"
#include "ExitStatus.h"
#include "FirmwareFileCheck.h"
#include "FirmwareLoad.h"
#include "Multilang.h"
#include "ProgramSettings.h"
#include "input_file.h"
#include "result_codes.h"

int loadFirmwareFiles(std::string& problem)
{
    std::string langText[LANG_TEXT_SLOTS];
    LoadLangText(langText, Language);
    if (!firmwareFilePasses(FirmwareFile, langText, problem)) {
        // The window says only that it cannot read it; here the user learns what is there.
        const input_file_kind kind = input_file_kind_of(FirmwareFile);
        if (kind != input_file_kind::regular && kind != input_file_kind::missing)
            problem = notRegularFileWords(FirmwareFile, kind, Language);
        return EXIT_FIRMWARE_FILES;
    }
    const int32_t loaded = loadUpdateImages();
    if (loaded == RESULT_OK)
        return 0;
    // The window would open and fail at the phone; here the user learns it first.
    problem = loaded == RESULT_FIRMWARE_NOT_OPENED ? langText[FIRMWARE_NOT_FOUND]
                                                   : cliText(CliWord::bootLoaderMissing, Language);
    return EXIT_FIRMWARE_FILES;
}

int checkFirmwareFolder(const std::string& dir, std::string& problem)
{
    namespace fs = std::filesystem;
    std::error_code failure;
    const fs::path before = fs::current_path(failure);
    // The folder's name is UTF-8: on Windows it becomes the wide path the system takes.
    if (!failure)
        fs::current_path(fs::u8path(dir), failure);
    if (failure) {
        problem = "cannot work in " + dir + ": " + failure.message();
        return EXIT_BAD_COMMAND_LINE;
    }
    // The same check and load as each flasher's, where each flasher makes them.
    Language = languageFromEnvironment();
    const int status = loadFirmwareFiles(problem);
    fs::current_path(before, failure);
    if (failure && status == 0) {
        problem = "cannot go back to " + before.u8string() + ": " + failure.message();
        return EXIT_BAD_COMMAND_LINE;
    }
    return status;
}
