/*
 * Gives the terminal's own words in English (0) or Traditional Chinese (1), and picks the language
 * from the environment. languageFromEnvironment tries the POSIX locale variables first and, on
 * Windows only, then the user's UI language. stageText and cliText map an enum value and a
 * language to a string that outlives the call.
 */
#include "CliText.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Multilang.h"
#include "ProgramSettings.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace
{

bool isTaiwanLocale(const char* value)
{
    // Only the first five characters are compared, so "zh_TW.UTF-8" and "zh_TW" give true, while
    // "zh_CN" and "zh" give false.
    return value != nullptr && std::strncmp(value, "zh_TW", 5) == 0;
}

} // namespace

int languageFromEnvironment()
{
    // The first of these that is set and not empty decides, as for any POSIX program.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A set but empty variable is skipped. The first set one decides, even when it is not
        // Taiwanese: LC_ALL=C with LANG=zh_TW gives 0.
        if (value != nullptr && value[0] != '\0')
            return isTaiwanLocale(value) ? 1 : 0;
    }
#ifdef _WIN32
    constexpr LANGID TRADITIONAL_CHINESE_TAIWAN = 0x0404;
    return GetUserDefaultUILanguage() == TRADITIONAL_CHINESE_TAIWAN ? 1 : 0;
#else
    return 0;
#endif
}

const char* stageText(AttemptStage stage, int language)
{
    switch (stage) {
    case AttemptStage::connecting:
        return langSlotText(TURN_ON_PHONE, language);
    case AttemptStage::readingIdentity:
        return language == 1 ? "讀取手機識別資料" : "Reading the phone's identity";
    case AttemptStage::downloading:
        break;
    }
    return langSlotText(UPDATING, language);
}

const char* cliText(CliWord word, int language)
{
    const bool chinese = language == 1;
    switch (word) {
    case CliWord::cancelled:
        return chinese ? "已取消" : "Cancelled";
    case CliWord::bootLoaderMissing: {
        // Built once, on first use, from the boot loader's file name, and kept for the process's
        // life, so the returned pointer stays valid.
        static const std::string chineseText =
            std::string("開機程式 ") + bootLoaderFile() + " 遺失或損壞";
        static const std::string englishText =
            std::string(bootLoaderFile()) + " is missing or damaged";
        return chinese ? chineseText.c_str() : englishText.c_str();
    }
    case CliWord::identity:
        return chinese ? "手機識別資料" : "Phone identity";
    case CliWord::block:
        return chinese ? "區塊" : "block";
    case CliWord::left:
        return chinese ? "剩餘" : "left";
    case CliWord::port:
        return chinese ? "連接埠" : "Port";
    }
    return "";
}
