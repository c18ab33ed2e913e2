// Only a regular file is read as the firmware or the boot loader: a named pipe or a
// device would block or never end.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "firmware_check.h"
#include "input_file.h"
#include "scratch_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace
{

// Checks that input_file_kind_of reports what a path is and that open_input_file opens only a
// regular file, returning nullptr for a directory, a missing path and, off Windows, a named pipe
// or a link to a device. The parameterised test also checks that firmware_check_value fails on
// such paths and leaves its output untouched. Each test builds its files in a fresh scratch_dir.
TEST(input_file, a_regular_file_opens_and_reads)
{
    scratch_dir dir;
    ASSERT_TRUE(dir.ready());
    ASSERT_TRUE(dir.write("fw.bin", std::string("firmware")));
    EXPECT_EQ(input_file_kind_of(dir.file("fw.bin").c_str()), input_file_kind::regular);
    std::FILE* file = open_input_file(dir.file("fw.bin").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char text[16] = {};
    // "firmware" is eight bytes and the buffer holds 16, so fread stops at end of file and a count
    // of 8 shows the whole file was read.
    EXPECT_EQ(std::fread(text, 1, sizeof text, file), 8u);
    std::fclose(file);
}

TEST(input_file, a_folder_or_nothing_is_refused)
{
    scratch_dir dir;
    ASSERT_TRUE(dir.ready());
    EXPECT_EQ(input_file_kind_of(dir.path().c_str()), input_file_kind::directory);
    EXPECT_EQ(open_input_file(dir.path().c_str(), "rb"), nullptr);
    EXPECT_EQ(input_file_kind_of(dir.file("absent.bin").c_str()), input_file_kind::missing);
    EXPECT_EQ(open_input_file(dir.file("absent.bin").c_str(), "rb"), nullptr);
}

#ifndef _WIN32
// other_kind pairs the suffix used in the test name with the kind input_file_kind_of must report
// for the path the test creates.
struct other_kind {
    const char* label;
    input_file_kind kind;
};

class input_file_other_kinds : public ::testing::TestWithParam<other_kind>
{
};

// Each of these hung or read for ever before: the open must return at once.
TEST_P(input_file_other_kinds, are_refused_without_waiting_or_reading)
{
    scratch_dir dir;
    ASSERT_TRUE(dir.ready());
    const std::string path = dir.file("fw.bin");
    // The pipe case makes a FIFO with mode 0600; the other case makes the path a symlink to
    // /dev/zero, so the kind is judged by what the link leads to and must come out as device.
    if (GetParam().kind == input_file_kind::pipe)
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    else
        std::filesystem::create_symlink("/dev/zero", path);
    EXPECT_EQ(input_file_kind_of(path.c_str()), GetParam().kind);
    EXPECT_EQ(open_input_file(path.c_str(), "rb"), nullptr);
    // The sentinel shows that a refused check writes nothing: value must still be 0x12345678 after
    // firmware_check_value returns false.
    uint32_t value = 0x12345678;
    EXPECT_FALSE(firmware_check_value(path.c_str(), &value));
    EXPECT_EQ(value, 0x12345678u);
}

INSTANTIATE_TEST_SUITE_P(kinds, input_file_other_kinds,
                         ::testing::Values(other_kind{"named_pipe", input_file_kind::pipe},
                                           other_kind{"link_to_dev_zero", input_file_kind::device}),
                         [](const ::testing::TestParamInfo<other_kind>& info) {
                             // The label becomes the suffix of each generated test name, e.g.
                             // .../named_pipe.
                             return std::string(info.param.label);
                         });
#endif

} // namespace
