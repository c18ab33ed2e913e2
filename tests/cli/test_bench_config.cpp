// The bench windows' station from their command line (benchStationConfig): the folder,
// the ports and the record file as named (whole paths on Windows), the record's default
// where each system keeps it, and the language of the core's own words. Built for Linux
// and for Windows (run under Wine).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shlobj.h>
#endif

#include "BenchConfig.h"
#include "CommandLine.h"
#include "StationCore.h"
#include "scratch_dir.h"

namespace
{

FlashOptions benchOptions(std::vector<const char*> words)
{
    words.insert(words.begin(), "q7n4-bench");
    FlashOptions options;
    std::string error;
    EXPECT_TRUE(parseBenchCommandLine(static_cast<int>(words.size()), words.data(), options, error))
        << error;
    return options;
}

#ifdef _WIN32
// Where the user's Documents are, as Windows says.
std::string documentsFolder()
{
    PWSTR documents = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents)))
        folder = std::filesystem::path(documents).u8string();
    CoTaskMemFree(documents);
    return folder;
}
#endif

TEST(BenchConfig, TheCommandLineMakesTheStation)
{
    scratch_dir dir;
    ASSERT_TRUE(dir.ready());
    ASSERT_TRUE(dir.enter());
    const StationConfig config = benchStationConfig(
        benchOptions({"--dir", "fw", "--record", "out.csv", "--start", "COM5", "com6"}),
        "q7n4-bench", 0);
#ifdef _WIN32
    // Whole paths: the flashers and the record are opened by processes of their own.
    const std::filesystem::path here = std::filesystem::current_path();
    EXPECT_EQ(config.dir, (here / "fw").string());
    EXPECT_EQ(config.recordPath, (here / "out.csv").string());
#else
    EXPECT_EQ(config.dir, "fw");
    EXPECT_EQ(config.recordPath, "out.csv");
#endif
    EXPECT_EQ(config.ports, (std::vector<std::string>{"COM5", "COM6"}));
    EXPECT_TRUE(config.discoverCables);
    EXPECT_TRUE(config.continuous);
    EXPECT_TRUE(config.requireFirmwareCheck);
    EXPECT_EQ(config.settingsPath, defaultBenchSettingsPath());
    EXPECT_EQ(config.language, 0);
    if (const char* chosen = std::getenv("Q7N4_FLASH_PROGRAM"))
        EXPECT_EQ(config.flasherProgram, chosen);
    else
        EXPECT_EQ(std::filesystem::path(config.flasherProgram).stem().string(), "q7n4-flash");
}

TEST(BenchConfig, TheRecordsDefaultIsWhereEachSystemKeepsIt)
{
#ifdef _WIN32
    // records.csv in "Q7N4 bench" in the user's Documents, the folder made for it (and
    // taken away again here when the test made it).
    const std::string documents = documentsFolder();
    ASSERT_FALSE(documents.empty());
    const std::filesystem::path folder = std::filesystem::u8path(documents + "\\Q7N4 bench");
    const bool folderWasThere = std::filesystem::exists(folder);
    for (const auto& words :
         {std::vector<const char*>{}, std::vector<const char*>{"--dir", "fw"}}) {
        const StationConfig config = benchStationConfig(benchOptions(words), "q7n4-bench", 0);
        EXPECT_EQ(config.recordPath, documents + "\\Q7N4 bench\\records.csv");
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    if (!folderWasThere) {
        std::error_code ignored;
        std::filesystem::remove(folder, ignored);
    }
#else
    // q7n4-bench.csv in the firmware's folder, beside program.log.
    const struct {
        std::vector<const char*> words;
        const char* record;
    } cases[] = {
        {{}, "./q7n4-bench.csv"},
        {{"--dir", "fw"}, "fw/q7n4-bench.csv"},
        {{"--dir", "/srv/bench/"}, "/srv/bench/q7n4-bench.csv"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.record);
        EXPECT_EQ(benchStationConfig(benchOptions(each.words), "q7n4-bench", 0).recordPath,
                  each.record);
    }
#endif
}

TEST(BenchConfig, TheLanguageReachesTheCoresOwnWords)
{
    // The core's refusal of a firmware file is its own words, in the bench's language.
    scratch_dir dir;
    ASSERT_TRUE(dir.ready());
    ASSERT_TRUE(dir.write(std::string("Q7N4-KRV-TW-Z105-0-V4_10_0.bin"), std::string("abc")));
    const struct {
        int language;
        const char* refusal;
    } cases[] = {{0, "Invalid FW File"}, {1, "軟體檔案不正確"}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.language);
        StationConfig config = benchStationConfig(
            benchOptions({"--dir", dir.path().c_str(), "--record", dir.file("r.csv").c_str()}),
            "q7n4-bench", each.language);
        EXPECT_EQ(config.language, each.language);
        config.settingsPath.clear(); // not the user's own settings
        config.discoverCables = false;
        StationCore core(config);
        const StationSnapshot view = core.snapshot();
        EXPECT_TRUE(view.firmware.checked);
        EXPECT_FALSE(view.firmware.passed);
        EXPECT_EQ(view.firmware.problem, each.refusal);
    }
}

} // namespace
