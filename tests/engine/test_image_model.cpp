// The image model: block table, download modes, port deactivation, and the loader of
// the raw firmware file.

#if defined(__linux__)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image.h"
#include "image_hex.h"
#include "link.h"
#include "result_codes.h"
#include "sample_files.h"
#include "scratch_dir.h"

namespace
{

std::vector<uint8_t> pattern_bytes(std::size_t count, uint32_t seed)
{
    // A linear congruential generator: each byte is bits 23 to 30 of the next 32-bit state, so the
    // same seed always gives the same bytes.
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 23);
    }
    return bytes;
}

bool all_bytes_are(const uint8_t* bytes, std::size_t count, uint8_t value)
{
    return std::all_of(bytes, bytes + count, [value](uint8_t b) { return b == value; });
}

bool boot_code_untouched()
{
    // image_init fills boot_code with 0x77, so any load into it shows up as a change.
    return all_bytes_are(boot_code, boot_code_length, 0x77);
}

class image_model : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.ready());
        ASSERT_TRUE(dir.enter());
        image_init();
        // normal_code is zeroed here so the tests can see which bytes a load wrote.
        std::memset(normal_code, 0, normal_code_length);
        hex_address_base = 0;
    }
    scratch_dir dir;
};

TEST_F(image_model, init_builds_the_block_table_and_clears_the_port_table)
{
    // Fill the port table and boot_code with other values first, so each reset done by image_init
    // is visible.
    for (port_entry& entry : port_table) {
        entry.active.store(1);
        entry.handle.store(7);
        entry.progress_callback.store([](int32_t) {});
    }
    std::memset(boot_code, 0, boot_code_length);
    image_init();

    ASSERT_EQ(code_block_count, 256u);
    ASSERT_NE(code_blocks, nullptr);
    for (uint32_t i = 0; i < code_block_count; ++i) {
        SCOPED_TRACE(i);
        // Block i covers 0x40000 bytes at 0xA0000000 + i*0x40000, for example block 1 at
        // 0xA0040000 with offset 0x40000.
        EXPECT_EQ(code_blocks[i].address, 0xA0000000u + i * 0x40000u);
        EXPECT_EQ(code_blocks[i].size, 0x40000u);
        EXPECT_EQ(code_blocks[i].offset, i * 0x40000u);
        EXPECT_EQ(code_blocks[i].enabled, 1);
    }
    // 256 blocks of 0x40000 bytes end at 0x4000000, which must equal normal_code_length.
    EXPECT_EQ(code_blocks[255].offset + code_blocks[255].size, normal_code_length);
    for (const port_entry& entry : port_table) {
        EXPECT_EQ(entry.active.load(), 0);
        EXPECT_EQ(entry.handle.load(), NO_PORT_HANDLE);
        EXPECT_EQ(entry.progress_callback.load(), nullptr);
    }
    EXPECT_TRUE(boot_code_untouched());
    EXPECT_EQ(engine_ready, 1);
    EXPECT_FALSE(boot_code_clean);
}

struct mode_case {
    uint8_t mode;
    // Bit 0 of the mode enables the code area and bit 1 enables the eep area.
    bool code_area_enabled; // entries 0..250
    bool eep_area_enabled;  // entries 251..255
};

class image_set_mode_table : public image_model, public ::testing::WithParamInterface<mode_case>
{
};

TEST_P(image_set_mode_table, enables_the_selected_areas_and_stores_the_mode)
{
    const mode_case c = GetParam();
    // Start from the opposite selection so that every entry has to be rewritten.
    image_set_mode(static_cast<uint8_t>(~c.mode & DL_DOWNLOAD_FULL));

    EXPECT_EQ(image_set_mode(c.mode), c.mode);
    EXPECT_EQ(download_mode, c.mode);
    for (uint32_t i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        // Entries up to 250 follow the code area and entries 251 to 255 follow the eep area.
        const bool expected = i <= 250 ? c.code_area_enabled : c.eep_area_enabled;
        EXPECT_EQ(code_blocks[i].enabled, expected ? 1 : 0);
    }
}

// Mode 5 enables the same entries as mode 1, yet download_mode and the return value keep the full
// 5.
INSTANTIATE_TEST_SUITE_P(modes, image_set_mode_table,
                         ::testing::Values(mode_case{0, false, false}, mode_case{1, true, false},
                                           mode_case{2, false, true}, mode_case{3, true, true},
                                           mode_case{5, true, false}),
                         [](const ::testing::TestParamInfo<mode_case>& info) {
                             return "mode_" + std::to_string(info.param.mode);
                         });

TEST_F(image_model, port_deactivate_clears_only_the_named_port)
{
    // port_index maps the name to a table slot, which must lie inside the table.
    const int index = port_index("COM3");
    ASSERT_GE(index, 0);
    ASSERT_LT(index, PORT_TABLE_SIZE);
    for (port_entry& entry : port_table)
        entry.active.store(1);

    port_deactivate("COM3");
    for (int i = 0; i < PORT_TABLE_SIZE; ++i)
        EXPECT_EQ(port_table[i].active.load(), i == index ? 0 : 1) << "entry " << i;

    // A name with no slot gets NO_PORT_INDEX, and deactivating it changes no entry.
    ASSERT_EQ(port_index("LPT1"), NO_PORT_INDEX);
    port_deactivate("LPT1");
    for (int i = 0; i < PORT_TABLE_SIZE; ++i)
        EXPECT_EQ(port_table[i].active.load(), i == index ? 0 : 1) << "entry " << i;
}

struct name_case {
    const char* name;
    bool passes;
};

class firmware_name_check : public image_model, public ::testing::WithParamInterface<name_case>
{
};

// A name passes when the text after its last dot begins with "bin", matched case-sensitively:
// "fw.binary" passes, while "fw.BIN" and "fw.bin.old" fail.
TEST_P(firmware_name_check, only_bin_at_the_last_dot_passes_before_any_file_access)
{
    const name_case c = GetParam();
    // Missing file: a passing name gets as far as opening it.
    EXPECT_EQ(load_firmware_image(921600, c.name),
              c.passes ? RESULT_FIRMWARE_NOT_OPENED : RESULT_BAD_FIRMWARE_NAME);

    // Present file: a failing name is refused before the file is read.
    ASSERT_TRUE(write_demo_boot_hex(dir.path()));
    ASSERT_TRUE(dir.write(c.name, std::vector<uint8_t>(4096, 0xA5)));
    const int32_t result = load_firmware_image(921600, c.name);
    if (c.passes) {
        EXPECT_EQ(result, RESULT_OK);
        EXPECT_TRUE(all_bytes_are(normal_code, 4096, 0xA5));
    } else {
        EXPECT_EQ(result, RESULT_BAD_FIRMWARE_NAME);
        EXPECT_TRUE(all_bytes_are(normal_code, 4096, 0x00));
        EXPECT_TRUE(boot_code_untouched());
        EXPECT_FALSE(boot_code_clean);
    }
}

INSTANTIATE_TEST_SUITE_P(names, firmware_name_check,
                         ::testing::Values(name_case{"fw.bin", true}, name_case{"fw.binary", true},
                                           name_case{"a.b.bin", true}, name_case{"fw.BIN", false},
                                           name_case{"fw.bin.old", false},
                                           name_case{"firmware", false}, name_case{"fw.bi", false},
                                           name_case{"fw.", false}),
                         [](const ::testing::TestParamInfo<name_case>& info) {
                             // Test names may hold only letters, digits and underscores, so every
                             // other character becomes '_'. The index prefix keeps the names
                             // unique, as in "0_fw_bin".
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return std::to_string(info.index) + "_" + name;
                         });

TEST_F(image_model, short_file_fills_the_leading_part_and_the_rest_keeps_its_bytes)
{
    const std::vector<uint8_t> image = pattern_bytes(1 << 20, 1);
    ASSERT_TRUE(dir.write("fw.bin", image));

    // No boot file is written, so the firmware bytes are loaded before the result reports the
    // missing boot loader.
    EXPECT_EQ(load_firmware_image(921600, "fw.bin"), RESULT_BOOT_HEX_NOT_OPENED);
    EXPECT_EQ(std::memcmp(normal_code, image.data(), image.size()), 0);
    EXPECT_TRUE(all_bytes_are(normal_code + image.size(), normal_code_length - image.size(), 0));

    // Nothing clears the buffer first: what a longer load left behind stays.
    std::memset(normal_code, 0xEE, normal_code_length);
    const std::vector<uint8_t> tiny = pattern_bytes(1000, 2);
    ASSERT_TRUE(dir.write("tiny.bin", tiny));
    EXPECT_EQ(load_firmware_image(921600, "tiny.bin"), RESULT_BOOT_HEX_NOT_OPENED);
    EXPECT_EQ(std::memcmp(normal_code, tiny.data(), tiny.size()), 0);
    EXPECT_TRUE(all_bytes_are(normal_code + tiny.size(), normal_code_length - tiny.size(), 0xEE));
}

TEST_F(image_model, over_long_file_fills_the_whole_buffer_and_the_excess_is_ignored)
{
    // The file is 65536 + 123 bytes longer than normal_code; only the first normal_code_length
    // bytes are used, and the load still returns RESULT_OK.
    const std::vector<uint8_t> image = pattern_bytes(normal_code_length + 65536 + 123, 3);
    ASSERT_TRUE(dir.write("fw.bin", image));
    ASSERT_TRUE(write_demo_boot_hex(dir.path()));

    EXPECT_EQ(load_firmware_image(921600, "fw.bin"), RESULT_OK);
    EXPECT_EQ(std::memcmp(normal_code, image.data(), normal_code_length), 0);
}

TEST_F(image_model, empty_file_loads_nothing_and_is_not_an_error)
{
    std::memset(normal_code, 0x5A, 4096);
    ASSERT_TRUE(dir.write("fw.bin", std::vector<uint8_t>{}));
    ASSERT_TRUE(write_demo_boot_hex(dir.path()));
    EXPECT_EQ(load_firmware_image(921600, "fw.bin"), RESULT_OK);
    // An empty file writes nothing, so the 0x5A pattern survives.
    EXPECT_TRUE(all_bytes_are(normal_code, 4096, 0x5A));
}

TEST_F(image_model, missing_file_or_directory_gives_minus_2_and_loads_nothing)
{
    ASSERT_TRUE(write_demo_boot_hex(dir.path()));
    EXPECT_EQ(load_firmware_image(921600, "absent.bin"), RESULT_FIRMWARE_NOT_OPENED);
    // A directory with a passing name is refused the same way as a missing file.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder.bin")));
    EXPECT_EQ(load_firmware_image(921600, "folder.bin"), RESULT_FIRMWARE_NOT_OPENED);
    EXPECT_TRUE(boot_code_untouched());
    EXPECT_FALSE(boot_code_clean);
}

TEST_F(image_model, boot_loader_results_follow_the_firmware_load)
{
    const std::vector<uint8_t> image = pattern_bytes(300000, 4);
    ASSERT_TRUE(dir.write("fw.bin", image));
    ASSERT_TRUE(write_demo_boot_hex(dir.path()));

    // Unsupported line speed: the firmware is loaded, the boot loader is not.
    EXPECT_EQ(load_firmware_image(115200, "fw.bin"), RESULT_BAD_LINE_SPEED);
    EXPECT_EQ(std::memcmp(normal_code, image.data(), image.size()), 0);
    EXPECT_TRUE(boot_code_untouched());
    EXPECT_FALSE(boot_code_clean);

    // 460800 looks for boot460.hex, which is not there.
    EXPECT_EQ(load_firmware_image(460800, "fw.bin"), RESULT_BOOT_HEX_NOT_OPENED);
    EXPECT_TRUE(boot_code_untouched());

    EXPECT_EQ(load_firmware_image(921600, "fw.bin"), RESULT_OK);
    EXPECT_EQ(std::vector<uint8_t>(boot_code, boot_code + boot_code_length), demo_boot_loader());
    EXPECT_TRUE(boot_code_clean);
}

TEST_F(image_model, start_up_sequence_loads_the_demo_files)
{
    ASSERT_TRUE(write_sample_files(dir.path(), DEMO_FIRMWARE_DEFAULT_SIZE));
    image_init();
    // DL_DOWNLOAD_CODE enables entries 0 to 250 only, as the checks on entries 250 and 251 show.
    image_set_mode(DL_DOWNLOAD_CODE);
    ASSERT_EQ(load_firmware_image(921600, DEMO_FIRMWARE_NAME), RESULT_OK);

    const std::vector<uint8_t> image = dir.read(DEMO_FIRMWARE_NAME);
    ASSERT_EQ(image.size(), DEMO_FIRMWARE_DEFAULT_SIZE);
    EXPECT_EQ(std::memcmp(normal_code, image.data(), image.size()), 0);
    EXPECT_EQ(std::vector<uint8_t>(boot_code, boot_code + boot_code_length), demo_boot_loader());
    EXPECT_TRUE(boot_code_clean);
    EXPECT_EQ(code_blocks[250].enabled, 1);
    EXPECT_EQ(code_blocks[251].enabled, 0);
    EXPECT_EQ(download_mode, DL_DOWNLOAD_CODE);
}

// A file that its owner may not write: the loader only reads, so it loads.
TEST_F(image_model, read_only_mode_bits_do_not_stop_the_load)
{
    const std::vector<uint8_t> image = pattern_bytes(1 << 20, 5);
    ASSERT_TRUE(dir.write("fw.bin", image));
    ASSERT_TRUE(write_demo_boot_hex(dir.path()));
    // r--r--r--; on Windows the file's read-only attribute.
    namespace fs = std::filesystem;
    // Only the read bits stay set, so the owner cannot write the file either.
    fs::permissions(dir.file("fw.bin"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    EXPECT_EQ(load_firmware_image(921600, "fw.bin"), RESULT_OK);
    EXPECT_EQ(std::memcmp(normal_code, image.data(), image.size()), 0);
}

#if defined(__linux__)
// Sets or clears the immutable attribute (chattr +i); false when the filesystem or
// the process's privileges do not allow it.
bool set_immutable(const std::string& path, bool immutable)
{
    // The descriptor is opened read-only because it is needed only for the flag ioctls; it is
    // closed whether or not they succeed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Only FS_IMMUTABLE_FL changes; every other flag is written back as it was read.
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Sets the immutable attribute for its lifetime and clears it on destruction, but only if setting
// it succeeded. Copying is deleted so the attribute is cleared at most once.
class immutable_file
{
  public:
    explicit immutable_file(std::string path) : path_(std::move(path))
    {
        set_ = set_immutable(path_, true);
    }
    ~immutable_file()
    {
        if (set_)
            set_immutable(path_, false);
    }
    immutable_file(const immutable_file&) = delete;
    immutable_file& operator=(const immutable_file&) = delete;
    bool is_set() const { return set_; }

  private:
    std::string path_;
    bool set_ = false;
};

// Even root cannot open an immutable file for writing, so this is a truly read-only
// firmware file whoever runs the test.
TEST(image_read_only_file, immutable_firmware_file_loads)
{
    char cwd[PATH_MAX];
    // The default scratch base is tried first, then the working directory, because setting the
    // attribute can fail on one filesystem and work on another.
    std::vector<std::string> bases{scratch_dir::default_base()};
    if (::getcwd(cwd, sizeof cwd) != nullptr)
        bases.push_back(cwd);

    std::string tried;
    for (const std::string& base : bases) {
        scratch_dir dir(base);
        if (!dir.ready())
            continue;
        const std::vector<uint8_t> image = pattern_bytes(1 << 20, 6);
        ASSERT_TRUE(dir.write("fw.bin", image));
        ASSERT_TRUE(write_demo_boot_hex(dir.path()));
        // guard is declared after dir, so it is destroyed first and the attribute is cleared
        // before dir goes out of scope.
        immutable_file guard(dir.file("fw.bin"));
        if (!guard.is_set()) {
            tried += " " + base;
            continue;
        }
        const int write_fd = ::open(dir.file("fw.bin").c_str(), O_WRONLY | O_CLOEXEC);
        // errno is saved before close, which could change it.
        const int write_errno = errno;
        if (write_fd >= 0)
            ::close(write_fd);
        ASSERT_LT(write_fd, 0) << "the immutable file could still be opened for writing";
        // EPERM shows that the attribute, not the mode bits, refused the write.
        ASSERT_EQ(write_errno, EPERM);

        // Entering only after the checks lets the loader find "fw.bin" by its relative name. The
        // image state is reset by hand because this test has no fixture.
        ASSERT_TRUE(dir.enter());
        image_init();
        std::memset(normal_code, 0, normal_code_length);
        hex_address_base = 0;
        EXPECT_EQ(load_firmware_image(921600, "fw.bin"), RESULT_OK);
        EXPECT_EQ(std::memcmp(normal_code, image.data(), image.size()), 0);
        EXPECT_TRUE(boot_code_clean);
        return;
    }
    GTEST_SKIP() << "no filesystem here lets the test set the immutable attribute (tried:" << tried
                 << "); read_only_mode_bits_do_not_stop_the_load covers the mode bits only";
}
#else
TEST(image_read_only_file, immutable_firmware_file_loads)
{
    GTEST_SKIP() << "the immutable attribute is Linux's; read_only_mode_bits_do_not_stop_the_load "
                    "covers the read-only attribute here";
}
#endif

} // namespace
