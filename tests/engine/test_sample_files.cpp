// The demo files: the firmware meets the check value at any size, both files are
// deterministic, and the HEX file is well formed and loads cleanly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "image.h"
#include "image_hex.h"
#include "message_sink.h"
#include "result_codes.h"
#include "sample_files.h"
#include "scratch_dir.h"

namespace
{

using bytes = std::vector<uint8_t>;

// Computes the check value apart from the engine: the byte sum taken unsigned, XORed with the same
// sum with each byte sign-extended. For bytes {0x01, 0xFF}, the unsigned sum is 0x100 and the
// signed sum is 1 + 0xFFFFFFFF, which wraps to 0, so the result is 0x100. Bytes below 0x80 add the
// same amount to both sums.
uint32_t check_value_byte_by_byte(const bytes& data)
{
    uint32_t unsigned_sum = 0;
    uint32_t signed_sum = 0;
    for (uint8_t b : data) {
        unsigned_sum += b;
        // The int8_t cast makes 0x80..0xFF negative, int32_t sign-extends it, and the uint32_t
        // cast keeps the two's-complement bits, so the sum wraps modulo 2^32 like the unsigned
        // one.
        signed_sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b)));
    }
    return unsigned_sum ^ signed_sum;
}

class demo_firmware_sizes : public ::testing::TestWithParam<uint64_t>
{
};

TEST_P(demo_firmware_sizes, meets_the_check_value)
{
    const uint64_t size = GetParam();
    scratch_dir dir;
    ASSERT_TRUE(dir.ready());
    ASSERT_TRUE(write_demo_firmware(dir.path(), size));
    const bytes image = dir.read(DEMO_FIRMWARE_NAME);
    ASSERT_EQ(image.size(), size);
    // The file must meet the value twice, once by this independent sum and once by the engine's
    // own firmware_check_value on the written file.
    EXPECT_EQ(check_value_byte_by_byte(image), 0x0ADA6100u);
    uint32_t value = 0;
    ASSERT_TRUE(firmware_check_value(dir.file(DEMO_FIRMWARE_NAME).c_str(), &value));
    EXPECT_EQ(value, 0x0ADA6100u);
}

// The sizes cover an exact MiB, one byte past it, 1 MiB + 262143 (one byte short of a further
// 0x40000 chunk) and larger uneven sizes, so the generator must reach the value whatever the
// length of the tail.
INSTANTIATE_TEST_SUITE_P(sizes, demo_firmware_sizes,
                         ::testing::Values(uint64_t{1} << 20, (uint64_t{1} << 20) + 1,
                                           (uint64_t{1} << 20) + 262143, uint64_t{3} << 20,
                                           DEMO_FIRMWARE_DEFAULT_SIZE, (uint64_t{5} << 20) + 12345,
                                           uint64_t{17} << 20, (uint64_t{33} << 20) + 777));

TEST(demo_firmware, is_deterministic_and_mixes_data_erased_and_zero_blocks)
{
    scratch_dir first;
    scratch_dir second;
    ASSERT_TRUE(first.ready() && second.ready());
    ASSERT_TRUE(write_demo_firmware(first.path(), DEMO_FIRMWARE_DEFAULT_SIZE));
    ASSERT_TRUE(write_demo_firmware(second.path(), DEMO_FIRMWARE_DEFAULT_SIZE));
    const bytes image = first.read(DEMO_FIRMWARE_NAME);
    EXPECT_EQ(image, second.read(DEMO_FIRMWARE_NAME));

    int erased = 0, zero = 0, data = 0;
    // Only whole 0x40000-byte chunks are classified; a shorter tail at the end is not counted in
    // any group.
    for (std::size_t start = 0; start + 0x40000 <= image.size(); start += 0x40000) {
        const auto begin = image.begin() + static_cast<long>(start);
        const auto end = begin + 0x40000;
        if (std::all_of(begin, end, [](uint8_t b) { return b == 0xFF; }))
            ++erased;
        else if (std::all_of(begin, end, [](uint8_t b) { return b == 0x00; }))
            ++zero;
        else
            ++data;
    }
    EXPECT_GT(erased, 0);
    EXPECT_GT(zero, 0);
    EXPECT_GT(data, 0);
}

TEST(demo_firmware, refuses_sizes_below_1_MiB_and_unwritable_places)
{
    scratch_dir dir;
    ASSERT_TRUE(dir.ready());
    // One byte under 1 MiB is refused, and so is a path under a folder that does not exist, for
    // both writers.
    EXPECT_FALSE(write_demo_firmware(dir.path(), (uint64_t{1} << 20) - 1));
    EXPECT_FALSE(write_demo_firmware(dir.file("no/such/dir"), DEMO_FIRMWARE_MIN_SIZE));
    EXPECT_FALSE(write_demo_boot_hex(dir.file("no/such/dir")));
}

// Reads a record line independently of the engine's parser.
struct parsed_record {
    unsigned count = 0, address = 0, type = 0;
    bytes data;
    bool checksum_ok = false;
};

// Offsets follow the HEX record layout: ':' at 0, then the count at 1, the address high and low
// bytes at 3 and 5, the type at 7, the data from 9 and the checksum after them. std::stoul throws
// on non-hex text, and substr throws if the line starts too short.
parsed_record parse(const std::string& line)
{
    parsed_record r;
    auto byte_at = [&line](std::size_t pos) {
        return static_cast<unsigned>(std::stoul(line.substr(pos, 2), nullptr, 16));
    };
    r.count = byte_at(1);
    r.address = byte_at(3) * 256 + byte_at(5);
    r.type = byte_at(7);
    unsigned sum = r.count + byte_at(3) + byte_at(5) + r.type;
    for (unsigned i = 0; i < r.count; ++i) {
        r.data.push_back(static_cast<uint8_t>(byte_at(9 + 2 * i)));
        sum += r.data.back();
    }
    sum += byte_at(9 + 2 * r.count);
    // For ":00000001FF" the sum is 1 + 0xFF = 0x100, whose low byte is 0, and the length is 11.
    // The exact length check also rejects a trailing '\r' or any extra characters.
    r.checksum_ok = (sum & 0xFF) == 0 && line.size() == 11 + 2 * r.count;
    return r;
}

TEST(demo_boot_hex, describes_the_8192_byte_loader_in_well_formed_upper_case_records)
{
    const bytes loader = demo_boot_loader();
    ASSERT_EQ(loader.size(), 8192u);
    EXPECT_EQ(loader, demo_boot_loader());

    std::istringstream text(demo_boot_hex_text());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), ":020000040000FA");
    EXPECT_EQ(lines.back(), ":00000001FF");

    bytes described;
    // Data records must start at 0x2000 and follow one another without gaps, each advancing the
    // address by its own count.
    unsigned next_address = 0x2000;
    // The first line (the extended linear address record) and the last line (the end-of-file
    // record) are skipped here, because they were compared verbatim above.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(lines[i][0], ':');
        EXPECT_TRUE(std::none_of(lines[i].begin(), lines[i].end(),
                                 [](char c) { return c >= 'a' && c <= 'z'; }));
        const parsed_record r = parse(lines[i]);
        EXPECT_TRUE(r.checksum_ok);
        EXPECT_EQ(r.type, 0u);
        EXPECT_TRUE(r.count == 16 || r.count == 32);
        EXPECT_EQ(r.address, next_address);
        next_address += r.count;
        described.insert(described.end(), r.data.begin(), r.data.end());
    }
    EXPECT_EQ(described, loader);
}

TEST(demo_boot_hex, loads_cleanly_into_the_boot_image)
{
    scratch_dir dir;
    ASSERT_TRUE(dir.ready());
    // load_boot_hex is given no path, so the test enters the folder and writes the file there
    // before loading it.
    ASSERT_TRUE(dir.enter());
    ASSERT_TRUE(write_demo_boot_hex(dir.path()));
    const std::string text = demo_boot_hex_text();
    EXPECT_EQ(dir.read(DEMO_BOOT_HEX_NAME), bytes(text.begin(), text.end()));

    // The counter is static so that a lambda without captures can reach it, since only such a
    // lambda converts to the plain function the sink takes.
    static int messages = 0;
    set_message_sink([](const char*, const char*) { ++messages; });
    image_init();
    hex_address_base = 0xA0000000; // whatever an earlier load left: the file sets its base
    EXPECT_EQ(load_boot_hex(921600), RESULT_OK);
    set_message_sink(nullptr);
    EXPECT_EQ(bytes(boot_code, boot_code + boot_code_length), demo_boot_loader());
    // The load counts as clean only if it also passed no message to the sink.
    EXPECT_TRUE(boot_code_clean);
    EXPECT_EQ(messages, 0);
}

} // namespace
