// The station core's own files on each system: the firmware's SHA-256 from the system's
// library, and the settings file written whole and read back where the user's settings
// live. Built for Linux and for Windows (run under Wine).

#include <gtest/gtest.h>

#include <cstdlib>

#include "BenchSettings.h"
#include "FileDigest.h"
#include "StationCore.h"
#include "scratch_dir.h"

namespace
{

// Each case writes a file in the scratch folder, hashes it and checks both the lowercase hex
// digest and the byte count returned beside it; the million-byte case is there to span more than
// one read of the file.
TEST(FileDigest, Sha256OfKnownFiles)
{
    scratch_dir dir;
    ASSERT_TRUE(dir.ready());
    const struct {
        const char* name;
        std::string contents;
        const char* sha256;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Past one read of the file: a million 'a's.
        {"million", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        // Tags any failure with the case name, since all three cases run inside one test.
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(dir.write(c.name, c.contents));
        std::string hex;
        // Starting at 1, not 0, lets the empty case catch a call that never sets the size.
        uint64_t size = 1;
        ASSERT_TRUE(fileSha256(dir.file(c.name), hex, size));
        EXPECT_EQ(hex, c.sha256);
        EXPECT_EQ(size, c.contents.size());
    }
    // Both outputs start non-empty, so the failed call is shown to clear them and leave an empty
    // digest and a zero size.
    std::string hex = "x";
    uint64_t size = 1;
    EXPECT_FALSE(fileSha256(dir.file("missing"), hex, size));
    EXPECT_TRUE(hex.empty());
    EXPECT_EQ(size, 0u);
}

TEST(BenchSettingsFile, WrittenWholeInAFolderMadeForItAndReadBack)
{
    scratch_dir dir;
    ASSERT_TRUE(dir.ready());
    // The config/q7n4 folders do not exist yet, so the write has to make them.
    const std::string path = dir.file("config/q7n4/bench.conf");
    BenchSettings settings;
    settings.writeLimit = 3;
    settings.slots["PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(4)"] = {"A-3 左", false};
    std::string problem;
    ASSERT_TRUE(writeBenchSettings(path, settings, problem)) << problem;
    // Reading back 1, not 3, shows that the second write replaced the file whole.
    settings.writeLimit = 1; // written again over the first
    ASSERT_TRUE(writeBenchSettings(path, settings, problem)) << problem;
    BenchSettings back;
    ASSERT_TRUE(readBenchSettings(path, back, problem)) << problem;
    EXPECT_EQ(back.writeLimit, 1);
    ASSERT_EQ(back.slots.size(), 1u);
    EXPECT_EQ(back.slots.begin()->second.label, "A-3 左");
    EXPECT_FALSE(back.slots.begin()->second.enabled);
    BenchSettings none;
    // A file that does not exist reads as success with no slots.
    EXPECT_TRUE(readBenchSettings(dir.file("none.conf"), none, problem)) << "missing: no settings";
    EXPECT_TRUE(none.slots.empty());
}

TEST(BenchSettingsFile, TheDefaultPlaceIsTheUsersOwn)
{
    const std::string path = defaultBenchSettingsPath();
#ifdef _WIN32
    const char* appData = std::getenv("APPDATA");
    ASSERT_NE(appData, nullptr);
    EXPECT_EQ(path, std::string(appData) + "\\q7n4\\bench.conf");
#else
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An XDG_CONFIG_HOME that is unset or relative, such as "cfg", is passed over for
    // HOME/.config.
    const std::string expected = config != nullptr && config[0] == '/'
                                     ? std::string(config) + "/q7n4/bench.conf"
                                     : std::string(std::getenv("HOME")) + "/.config/q7n4/bench.conf";
    EXPECT_EQ(path, expected);
#endif
}

} // namespace
