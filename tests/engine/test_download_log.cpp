// The line each successful download appends to "program.log", on its own: no port,
// so the Windows build runs it as well.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "download_log.h"
#include "image.h"
#include "scratch_dir.h"

namespace
{

std::string text_of(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The log is a text file of its system: CR LF on Windows, LF on Linux.
#if defined(_WIN32)
const std::string line_end = "\r\n";
#else
const std::string line_end = "\n";
#endif

class download_log : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.ready());
        ASSERT_TRUE(dir.enter());
    }
    scratch_dir dir;
};

struct log_case {
    const char* label;
    uint16_t reply_value;
    uint8_t mode;
    log_time time;
    const char* line; // without its line end; "" when no line is written
};

class download_log_lines : public download_log, public ::testing::WithParamInterface<log_case>
{
};

TEST_P(download_log_lines, appends_one_whole_line_per_download)
{
    const log_case c = GetParam();
    ASSERT_TRUE(dir.write("program.log", std::string("earlier line\n")));
    write_download_log(c.reply_value, c.mode, c.time);
    // The file is created or kept even when the mode writes no line.
    const std::string line = *c.line != '\0' ? c.line + line_end : "";
    EXPECT_EQ(text_of(dir.read("program.log")), std::string("earlier line\n") + line);
}

INSTANTIATE_TEST_SUITE_P(Modes, download_log_lines,
                         testing::Values(log_case{"code",
                                                  4660,
                                                  DL_DOWNLOAD_CODE,
                                                  {2007, 3, 5, 9, 4, 7},
                                                  "4660  (2007/3/5 9.4.7 DL_DOWNLOAD_CODE)"},
                                         log_case{"eep",
                                                  0,
                                                  DL_DOWNLOAD_EEP,
                                                  {1999, 12, 31, 23, 59, 58},
                                                  "0  (1999/12/31 23.59.58 DL_DOWNLOAD_EEP)"},
                                         log_case{"full",
                                                  65535,
                                                  DL_DOWNLOAD_FULL,
                                                  {2024, 10, 1, 0, 0, 0},
                                                  "65535  (2024/10/1 0.0.0 DL_DOWNLOAD_FULL)"},
                                         log_case{"no_area", 17, 0, {2007, 3, 5, 9, 4, 7}, ""}),
                         [](const testing::TestParamInfo<log_case>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(download_log, creates_the_file_and_ends_lines_as_the_system_s_text_files)
{
    write_download_log(1, DL_DOWNLOAD_CODE, {2007, 3, 5, 9, 4, 7});
    write_download_log(2, DL_DOWNLOAD_CODE, {2007, 3, 5, 9, 4, 8});
    EXPECT_EQ(text_of(dir.read("program.log")), "1  (2007/3/5 9.4.7 DL_DOWNLOAD_CODE)" + line_end +
                                                    "2  (2007/3/5 9.4.8 DL_DOWNLOAD_CODE)" +
                                                    line_end);
}

TEST_F(download_log, mode_0_only_creates_the_file)
{
    write_download_log(5, 0, {2007, 3, 5, 9, 4, 7});
    EXPECT_TRUE(std::filesystem::exists("program.log"));
    EXPECT_EQ(text_of(dir.read("program.log")), "");
}

TEST_F(download_log, a_written_line_is_reported_as_written)
{
    forget_download_log_error();
    EXPECT_EQ(write_download_log(1, DL_DOWNLOAD_CODE, {2007, 3, 5, 9, 4, 7}), 0);
    EXPECT_EQ(download_log_error(), 0);
}

TEST_F(download_log, a_log_that_cannot_be_opened_is_reported_not_thrown)
{
    // A directory by the log's name: nothing can be appended; the caller learns why.
    ASSERT_TRUE(std::filesystem::create_directory("program.log"));
    const int error = write_download_log(5, DL_DOWNLOAD_CODE, {2007, 3, 5, 9, 4, 7});
    EXPECT_NE(error, 0);
    EXPECT_EQ(download_log_error(), error);
    EXPECT_TRUE(std::filesystem::is_directory("program.log"));
    forget_download_log_error();
    EXPECT_EQ(download_log_error(), 0);
}

#ifndef _WIN32
TEST_F(download_log, a_full_disk_is_reported_with_its_error)
{
    // /dev/full takes the open and refuses every byte, as a full disk does.
    std::filesystem::create_symlink("/dev/full", "program.log");
    EXPECT_EQ(write_download_log(5, DL_DOWNLOAD_CODE, {2007, 3, 5, 9, 4, 7}), ENOSPC);
    EXPECT_EQ(download_log_error(), ENOSPC);
}
#endif

} // namespace
