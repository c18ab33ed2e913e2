// The whole-file check value, read in blocks, against its byte-by-byte definition.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "firmware_check.h"
#include "scratch_dir.h"

namespace
{

using bytes = std::vector<uint8_t>;

// The definition: U adds each byte as unsigned, S adds it sign-extended; U xor S.
uint32_t check_value_byte_by_byte(const bytes& data)
{
    // U and S differ only on bytes from 0x80 up, where S adds b minus 256; for a single 0xFF, U is
    // 0xFF, S is 0xFFFFFFFF, and U xor S is 0xFFFFFF00.
    uint32_t unsigned_sum = 0;
    uint32_t signed_sum = 0;
    for (uint8_t b : data) {
        unsigned_sum += b;
        // int8_t makes 0x80 to 0xFF negative, int32_t keeps the sign, and the uint32_t cast wraps
        // it, so the sum is taken mod 2^32 with no signed overflow.
        signed_sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b)));
    }
    return unsigned_sum ^ signed_sum;
}

bytes random_bytes(std::size_t count, uint32_t seed)
{
    // Seeded, so two calls with the same count and seed give the same bytes, which lets the
    // expected value come from a second copy; each draw keeps only its low 8 bits.
    std::mt19937 generator(seed);
    bytes data(count);
    for (uint8_t& b : data)
        b = static_cast<uint8_t>(generator());
    return data;
}

struct check_case {
    const char* name;
    bytes data;
    uint32_t expected; // from the definition, worked out by hand where it is simple
};

std::vector<check_case> check_cases()
{
    // Every byte is below 0x80, so U and S grow together and the value is 0.
    bytes below_0x80(100000);
    for (std::size_t i = 0; i < below_0x80.size(); ++i)
        below_0x80[i] = static_cast<uint8_t>(i % 0x80);
    return {
        {"empty", {}, 0},
        {"single_FF", {0xFF}, 0xFFFFFF00},
        {"single_80", {0x80}, 0x80 ^ 0xFFFFFF80},
        {"bytes_below_0x80_only", below_0x80, 0},
        {"random_odd_length", random_bytes(1000003, 1),
         check_value_byte_by_byte(random_bytes(1000003, 1))},
        {"random_short", random_bytes(37, 2), check_value_byte_by_byte(random_bytes(37, 2))},
        // 17 MiB of 0xFF: U wraps past 2^32 (0xFF * 17 Mi = 0x10EFFFF00 -> 0x0EFFFF00).
        {"sums_wrap", bytes(17u << 20, 0xFF), check_value_byte_by_byte(bytes(17u << 20, 0xFF))},
    };
}

class firmware_check_table : public ::testing::TestWithParam<check_case>
{
};

TEST_P(firmware_check_table, blocks_and_files_match_the_byte_by_byte_definition)
{
    const check_case& c = GetParam();
    EXPECT_EQ(check_value_byte_by_byte(c.data), c.expected);
    EXPECT_EQ(firmware_check_value_of(c.data.data(), c.data.size()), c.expected);

    // Fed in uneven pieces, from unaligned addresses.
    firmware_check_sums sums;
    std::size_t position = 0;
    // Piece sizes run 1, 4, 13, 40, 121 and on (times three plus one), reduced mod 70001 and cut
    // at the end of the data, so the sums see uneven lengths at unaligned offsets.
    for (std::size_t piece = 1; position < c.data.size(); piece = piece * 3 + 1) {
        const std::size_t take = std::min(piece % 70001, c.data.size() - position);
        sums.add(c.data.data() + position, take);
        position += take;
    }
    EXPECT_EQ(sums.value(), c.expected);

    scratch_dir dir;
    ASSERT_TRUE(dir.ready());
    ASSERT_TRUE(dir.write("fw.bin", c.data));
    // Preset to a value no case expects, so the file check must overwrite it, even for the empty
    // file whose value is 0.
    uint32_t value = 0x12345678;
    ASSERT_TRUE(firmware_check_value(dir.file("fw.bin").c_str(), &value));
    EXPECT_EQ(value, c.expected);
}

INSTANTIATE_TEST_SUITE_P(inputs, firmware_check_table, ::testing::ValuesIn(check_cases()),
                         [](const ::testing::TestParamInfo<check_case>& info) {
                             return std::string(info.param.name);
                         });

TEST(firmware_check, missing_file_is_reported_and_leaves_the_value)
{
    scratch_dir dir;
    ASSERT_TRUE(dir.ready());
    // A failed check must return false and leave this marker value in place.
    uint32_t value = 0xCAFEF00D;
    EXPECT_FALSE(firmware_check_value(dir.file("absent.bin").c_str(), &value));
    EXPECT_EQ(value, 0xCAFEF00Du);
}

TEST(firmware_check, a_64_MiB_file_checks_quickly)
{
    scratch_dir dir;
    ASSERT_TRUE(dir.ready());
    // 64 MiB of seeded random bytes; the expected value comes from the byte loop before timing
    // starts.
    const bytes data = random_bytes(64u << 20, 3);
    ASSERT_TRUE(dir.write("fw.bin", data));
    const uint32_t expected = check_value_byte_by_byte(data);

    uint32_t value = 0;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(firmware_check_value(dir.file("fw.bin").c_str(), &value));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(value, expected);
    std::printf("64 MiB file checked in %.1f ms\n", seconds * 1000);
    // Stores the millisecond figure as a test property in gtest's report output.
    RecordProperty("check_64MiB_ms", static_cast<int>(seconds * 1000));
    // Generous: the figure is a few tens of milliseconds; this only catches a
    // byte-per-call regression on a loaded machine.
    EXPECT_LT(seconds, 5.0);
}

} // namespace
