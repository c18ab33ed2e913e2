// Files named in UTF-8 (a Chinese record or trace name, a folder in Chinese) are created
// and found under that name: on Windows a narrow fopen would create a garbled one.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "input_file.h"
#include "scratch_dir.h"
#include "utf8_file.h"

namespace
{

namespace fs = std::filesystem;

// The names in the folder, as the system lists them, in UTF-8.
std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::u8path(folder)))
        names.push_back(entry.path().filename().u8string());
    return names;
}

TEST(utf8_file, creates_reads_and_judges_files_by_their_utf8_names)
{
    const std::string names[] = {"韌體紀錄.csv", "追蹤 檔案.txt", "plain.log"};
    for (const std::string& name : names) {
        scratch_dir dir;
        ASSERT_TRUE(dir.ready());
        const std::string path = dir.file(name);

        std::FILE* out = open_utf8_file(path.c_str(), "wb");
        ASSERT_NE(out, nullptr) << name;
        EXPECT_GE(std::fputs("line\n", out), 0) << name;
        std::fclose(out);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});

        EXPECT_EQ(input_file_kind_of(path.c_str()), input_file_kind::regular) << name;
        std::FILE* in = open_input_file(path.c_str(), "rb");
        ASSERT_NE(in, nullptr) << name;
        char text[16] = {};
        EXPECT_EQ(std::fread(text, 1, sizeof text, in), 5u) << name;
        std::fclose(in);
    }
}

TEST(utf8_file, a_folder_named_in_chinese_holds_its_files)
{
    scratch_dir dir;
    ASSERT_TRUE(dir.ready());
    const std::string folder = dir.file("韌體 更新");
    ASSERT_TRUE(fs::create_directory(fs::u8path(folder)));
    EXPECT_EQ(input_file_kind_of(folder.c_str()), input_file_kind::directory);
    const std::string path = folder + "/program.log";
    std::FILE* out = open_utf8_file(path.c_str(), "ab");
    ASSERT_NE(out, nullptr);
    std::fclose(out);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"program.log"});
}

TEST(utf8_file, a_missing_name_opens_nothing)
{
    scratch_dir dir;
    ASSERT_TRUE(dir.ready());
    const std::string path = dir.file("不在.bin");
    EXPECT_EQ(open_utf8_file(path.c_str(), "rb"), nullptr);
    EXPECT_EQ(input_file_kind_of(path.c_str()), input_file_kind::missing);
}

} // namespace
