// The Intel HEX boot-loader loader: what well-formed records store and report, what
// malformed records do (nothing, and the load fails), and files written by real
// producers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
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

// Every (text, caption) pair passed to the message sink during a test; SetUp clears it and
// installs record_message.
std::vector<std::pair<std::string, std::string>> shown_messages;

void record_message(const char* text, const char* caption)
{
    shown_messages.emplace_back(text, caption);
}

bytes some_bytes(std::size_t count, uint8_t seed)
{
    // Deterministic filler: byte i is seed*31 + i*7 + i/8, truncated to 8 bits. For seed 1, byte 0
    // is 0x1F and byte 8 is 31+56+1 = 88.
    bytes data(count);
    for (std::size_t i = 0; i < count; ++i)
        data[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 3));
    return data;
}

// One record line with a correct checksum, upper-case unless asked otherwise.
std::string record(uint16_t load_offset, uint8_t type, const bytes& data, bool lower_case = false)
{
    // The checksum is the two's complement of the byte sum of the count, both offset bytes, the
    // type and the data. For the end record, the sum is 1, so the checksum is 0x100-1 = 0xFF.
    unsigned sum =
        static_cast<unsigned>(data.size()) + (load_offset >> 8) + (load_offset & 0xFF) + type;
    // The longest piece written is the offset plus the type, six digits and a NUL, so eight bytes
    // are enough.
    char field[8];
    std::snprintf(field, sizeof field, "%02X", static_cast<unsigned>(data.size() & 0xFF));
    std::string line = std::string(":") + field;
    std::snprintf(field, sizeof field, "%04X%02X", unsigned{load_offset}, unsigned{type});
    line += field;
    for (uint8_t b : data) {
        std::snprintf(field, sizeof field, "%02X", unsigned{b});
        line += field;
        sum += b;
    }
    // The outer mask turns a sum that is already a multiple of 256 into checksum 00 instead of
    // 0x100.
    std::snprintf(field, sizeof field, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    line += field;
    if (lower_case)
        std::transform(line.begin(), line.end(), line.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return line;
}

std::string data_record(uint16_t load_offset, const bytes& data)
{
    return record(load_offset, 0x00, data);
}
// Builds a type 04 record whose two data bytes become the upper 16 bits of hex_address_base.
// Example: linear_base(0xA0, 0x00) gives ":02000004A0005A", since 2+4+0xA0 = 0xA6 and 0x100-0xA6 =
// 0x5A.
std::string linear_base(uint8_t high, uint8_t low)
{
    return record(0, 0x04, {high, low});
}
const std::string end_of_file = ":00000001FF";

// Copies the current global boot_code buffer so it can be compared whole against an expected
// vector.
bytes boot_code_now()
{
    return bytes(boot_code, boot_code + boot_code_length);
}

class hex_loader : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The scratch directory becomes the working directory, so load_boot_hex finds the files
        // written by name.
        ASSERT_TRUE(dir.ready());
        ASSERT_TRUE(dir.enter());
        // image_init fills boot_code with 0x77, which is the background that every expected vector
        // starts from. hex_address_base is reset by hand because a load leaves it in place.
        image_init();
        hex_address_base = 0;
        shown_messages.clear();
        set_message_sink(record_message);
    }
    // Removes the sink so later tests do not write into shown_messages.
    void TearDown() override { set_message_sink(nullptr); }

    // Joins the lines with a newline after each one, so the file always ends in a line end.
    bool write_boot_hex(const std::vector<std::string>& lines, const char* name = "boot921.hex")
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return dir.write(name, text);
    }

    scratch_dir dir;
};

// ---- well-formed records ----------------------------------------------------------

struct stored_run {
    std::size_t offset; // in boot_code
    bytes data;
};

struct record_case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<stored_run> stored; // everything else stays 0x77
    // Number of "addr >= boot_code_length!" messages expected for these lines.
    int bound_messages;
    // A file of these lines with an end-of-file record: clean (0) when it stores a byte,
    // loses none and holds only defined record types.
    int32_t load_result = RESULT_OK;
};

// Fixed data runs shared by the tables; d144 is the largest run whose record line stays at 299
// characters (1+8+288+2).
const bytes d16 = some_bytes(16, 1);
const bytes e16 = some_bytes(16, 2);
const bytes d144 = some_bytes(144, 3);

std::vector<record_case> record_cases()
{
    // Boot records map address 0x2000 to boot_code[0], and the buffer is 0x2000 bytes long. So
    // 0x3FF0 with 16 bytes ends exactly at the buffer end, while 0x3FF8 keeps 8 bytes and draws
    // one message. With base 0x00010000, a record at 0x7FF0 ends at 0x18000 and draws a message,
    // but one starting at 0x18000 draws none. A type 05 value of 0x00001000 becomes the base, so
    // offset 0x1000 lands at 0x2000, which is index 0.
    return {
        {"data_at_window_start", {data_record(0x2000, d16)}, {{0, d16}}, 0},
        {"whatever_the_start_code", {"X" + data_record(0x2000, d16).substr(1)}, {{0, d16}}, 0},
        {"last_byte_on_the_buffer_end_fits", {data_record(0x3FF0, d16)}, {{0x1FF0, d16}}, 0},
        {"running_past_the_end_keeps_the_part_that_fits",
         {data_record(0x3FF8, d16)},
         {{0x1FF8, bytes(d16.begin(), d16.begin() + 8)}},
         1,
         RESULT_BOOT_HEX_INCOMPLETE},
        {"beyond_the_buffer_inside_the_window",
         {data_record(0x5000, d16)},
         {},
         1,
         RESULT_BOOT_HEX_INCOMPLETE},
        {"below_the_window", {data_record(0x1FF0, d16)}, {}, 0, RESULT_BOOT_HEX_INCOMPLETE},
        {"window_end_minus_16",
         {linear_base(0x00, 0x01), data_record(0x7FF0, d16)},
         {},
         1,
         RESULT_BOOT_HEX_INCOMPLETE},
        {"window_end",
         {linear_base(0x00, 0x01), data_record(0x8000, d16)},
         {},
         0,
         RESULT_BOOT_HEX_INCOMPLETE},
        {"empty_record_at_the_buffer_end",
         {data_record(0x4000, {})},
         {},
         0,
         RESULT_BOOT_HEX_INCOMPLETE},
        {"longest_record_line", {data_record(0x2100, d144)}, {{0x100, d144}}, 0},
        {"base_A000_hides_boot_data_until_base_0000",
         {linear_base(0xA0, 0x00), data_record(0x2000, d16), linear_base(0x00, 0x00),
          data_record(0x2010, e16)},
         {{0x10, e16}},
         0,
         RESULT_BOOT_HEX_INCOMPLETE},
        {"start_linear_address_becomes_the_base",
         {record(0, 0x05, {0x00, 0x00, 0x10, 0x00}), data_record(0x1000, d16)},
         {{0, d16}},
         0},
        {"segment_records_change_nothing",
         {record(0, 0x02, {0x10, 0x00}), record(0, 0x03, {0x00, 0x00, 0x10, 0x00}),
          data_record(0x2000, d16)},
         {{0, d16}},
         0},
        {"records_after_end_of_file_apply",
         {end_of_file, data_record(0x2020, d16), linear_base(0x00, 0x00), data_record(0x2030, e16)},
         {{0x20, d16}, {0x30, e16}},
         0},
        {"empty_file", {}, {}, 0, RESULT_BOOT_HEX_INCOMPLETE},
        {"only_the_end_record", {end_of_file}, {}, 0, RESULT_BOOT_HEX_INCOMPLETE},
        {"undefined_type_stores_nothing", {record(0x2000, 0x06, d16)}, {}, 0, RESULT_BAD_BOOT_HEX},
        {"undefined_type_FF_beside_good_data",
         {data_record(0x2000, d16), record(0x2010, 0xFF, e16)},
         {{0, d16}},
         0,
         RESULT_BAD_BOOT_HEX},
        {"gaps_keep_the_background",
         {data_record(0x2000, d16), data_record(0x2100, e16), data_record(0x3FE0, d16)},
         {{0, d16}, {0x100, e16}, {0x1FE0, d16}},
         0},
        {"lower_case_digits", {record(0x2300, 0x00, d16, true)}, {{0x300, d16}}, 0},
        {"later_record_overwrites",
         {data_record(0x2000, d16), data_record(0x2008, e16)},
         {{0, bytes(d16.begin(), d16.begin() + 8)}, {8, e16}},
         0},
    };
}

// Runs each record_case three ways: line by line, as a file closed by an end record, and as a file
// without one.
class hex_record_table : public hex_loader, public ::testing::WithParamInterface<record_case>
{
};

bool holds_an_end_record(const std::vector<std::string>& lines)
{
    return std::find(lines.begin(), lines.end(), end_of_file) != lines.end();
}

TEST_P(hex_record_table, stores_the_expected_bytes_and_reports_records_that_did_not_fit)
{
    const record_case& c = GetParam();
    // Start from the 0x77 background and overlay each stored run at its offset; every other byte
    // must stay 0x77.
    bytes expected(boot_code_length, 0x77);
    for (const stored_run& run : c.stored)
        std::copy(run.data.begin(), run.data.end(),
                  expected.begin() + static_cast<long>(run.offset));

    // Every line in these cases is well formed, so hex_parse_line must accept it even when it
    // stores nothing.
    for (const std::string& line : c.lines)
        EXPECT_TRUE(hex_parse_line(HEX_TARGET_BOOT, line.c_str())) << line;
    EXPECT_EQ(boot_code_now(), expected);
    ASSERT_EQ(shown_messages.size(), static_cast<std::size_t>(c.bound_messages));
    for (const auto& message : shown_messages) {
        EXPECT_EQ(message.first, "addr >= boot_code_length!");
        EXPECT_EQ(message.second, "Error");
    }

    // The same lines as a file, closed by an end-of-file record, give the same bytes and
    // the case's load result.
    std::vector<std::string> closed = c.lines;
    closed.push_back(end_of_file);
    // Reset the image, the base and the messages, because the direct parse above already stored
    // bytes and may have moved the base.
    image_init();
    hex_address_base = 0;
    shown_messages.clear();
    ASSERT_TRUE(write_boot_hex(closed));
    EXPECT_EQ(load_boot_hex(921600), c.load_result);
    EXPECT_EQ(boot_code_now(), expected);
    EXPECT_EQ(shown_messages.size(), static_cast<std::size_t>(c.bound_messages));
    // The clean flag must be set exactly when the load returned RESULT_OK.
    EXPECT_EQ(boot_code_clean, c.load_result == RESULT_OK);

    // Without any end-of-file record the file lost its tail: the same bytes are read,
    // and the load is never clean.
    if (holds_an_end_record(c.lines))
        return;
    image_init();
    hex_address_base = 0;
    shown_messages.clear();
    ASSERT_TRUE(write_boot_hex(c.lines));
    // A file with an undefined record type stays RESULT_BAD_BOOT_HEX. Any other file without an
    // end record becomes RESULT_BOOT_HEX_INCOMPLETE, even one that would load cleanly with it.
    EXPECT_EQ(load_boot_hex(921600), c.load_result == RESULT_BAD_BOOT_HEX
                                         ? RESULT_BAD_BOOT_HEX
                                         : RESULT_BOOT_HEX_INCOMPLETE);
    EXPECT_EQ(boot_code_now(), expected);
    EXPECT_FALSE(boot_code_clean);
}

INSTANTIATE_TEST_SUITE_P(records, hex_record_table, ::testing::ValuesIn(record_cases()),
                         [](const ::testing::TestParamInfo<record_case>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(hex_loader, lower_and_upper_case_digits_read_the_same)
{
    const bytes data = {0xAB, 0xCD, 0xEF, 0xFA, 0xCE, 0x0B, 0xAD, 0xF0};
    // The first eight bytes are written in lower case and the next eight in upper case; both
    // halves must read back as the same data.
    ASSERT_TRUE(hex_parse_line(HEX_TARGET_BOOT, record(0x2000, 0, data, true).c_str()));
    ASSERT_TRUE(hex_parse_line(HEX_TARGET_BOOT, record(0x2008, 0, data, false).c_str()));
    EXPECT_EQ(bytes(boot_code, boot_code + 8), data);
    EXPECT_EQ(bytes(boot_code + 8, boot_code + 16), data);
    // hex_record keeps the fields of the last record parsed, here the upper-case one at 0x2008.
    EXPECT_EQ(hex_record.count, 8);
    EXPECT_EQ(hex_record.load_offset, 0x2008);
    EXPECT_EQ(hex_record.type, 0);

    ASSERT_TRUE(hex_parse_line(HEX_TARGET_BOOT, record(0, 0x04, {0xab, 0xcd}, true).c_str()));
    // Type 04 data 0xABCD is shifted into the upper 16 bits of the base.
    EXPECT_EQ(hex_address_base, 0xABCD0000u);
}

// Any target other than HEX_TARGET_BOOT stores into normal_code, at the address minus 0xA0000000.
// Only the two ends of normal_code are cleared, because only they are checked.
TEST_F(hex_loader, other_targets_store_into_the_firmware_image)
{
    std::memset(normal_code, 0, 0x100);
    std::memset(normal_code + normal_code_length - 0x100, 0, 0x100);

    ASSERT_TRUE(hex_parse_line(0, linear_base(0xA0, 0x00).c_str()));
    ASSERT_TRUE(hex_parse_line(0, data_record(0x0010, d16).c_str()));
    EXPECT_EQ(bytes(normal_code + 0x10, normal_code + 0x20), d16);

    ASSERT_TRUE(hex_parse_line(0, linear_base(0xA3, 0xFF).c_str()));
    // Base 0xA3FF with offset 0xFFF0 gives 0xA3FFFFF0, which is exactly the last 16 bytes of
    // normal_code.
    ASSERT_TRUE(hex_parse_line(0, data_record(0xFFF0, d16).c_str()));
    EXPECT_EQ(bytes(normal_code + normal_code_length - 16, normal_code + normal_code_length), d16);
    EXPECT_TRUE(shown_messages.empty());

    // 0xA3FFFFF8 leaves room for only 8 of the 16 bytes, so the first 8 are kept and one bound
    // message is shown.
    ASSERT_TRUE(hex_parse_line(0, data_record(0xFFF8, e16).c_str()));
    EXPECT_EQ(bytes(normal_code + normal_code_length - 8, normal_code + normal_code_length),
              bytes(e16.begin(), e16.begin() + 8));
    ASSERT_EQ(shown_messages.size(), 1u);
    EXPECT_EQ(shown_messages[0].first, "addr >= normal_code_length!");
    EXPECT_EQ(shown_messages[0].second, "Error");

    // Outside 0xA0000000..0xA3FFFFFF nothing is stored and nothing is said.
    ASSERT_TRUE(hex_parse_line(0, linear_base(0x9F, 0xFF).c_str()));
    ASSERT_TRUE(hex_parse_line(0, data_record(0xFFF0, e16).c_str()));
    ASSERT_TRUE(hex_parse_line(0, linear_base(0xA4, 0x00).c_str()));
    ASSERT_TRUE(hex_parse_line(0, data_record(0x0000, e16).c_str()));
    EXPECT_EQ(shown_messages.size(), 1u);
    // boot_code still holds only the background, so target 0 never wrote into the boot buffer.
    EXPECT_TRUE(
        std::all_of(boot_code, boot_code + boot_code_length, [](uint8_t b) { return b == 0x77; }));
}

// ---- malformed records --------------------------------------------------------------

struct malformed_case {
    const char* name;
    std::string line;
};

std::string with_char(std::string line, std::size_t position, char c)
{
    // Overwrites one character in place, so the line keeps its length and only the chosen field
    // becomes invalid.
    line[position] = c;
    return line;
}

std::vector<malformed_case> malformed_cases()
{
    // Indexes into good: 0 is the start code, 1-2 the count, 3-6 the offset, 7-8 the type, 9 to
    // size-3 the data, and the last two characters the checksum.
    const std::string good = data_record(0x2000, d16);
    std::string bad_checksum = good;
    // Changing the last digit between '0' and '1' shifts the checksum by one whatever its value,
    // so it can never still match.
    bad_checksum.back() = bad_checksum.back() == '0' ? '1' : '0';
    return {
        {"line_longer_than_299_characters", data_record(0x2000, some_bytes(145, 4))},
        {"very_long_line", ":" + std::string(5000, '0')},
        {"count_beyond_the_line", ":10200000" + good.substr(9, 16) + "00"},
        {"count_FF_on_a_short_line", ":FF200000" + good.substr(9)},
        {"no_checksum", good.substr(0, good.size() - 2)},
        {"characters_after_the_checksum", good + "00"},
        {"shorter_than_a_record", ":0000"},
        {"non_hex_in_count", with_char(good, 2, 'G')},
        {"non_hex_in_offset", with_char(good, 4, 'x')},
        {"non_hex_in_type", with_char(good, 8, '-')},
        {"non_hex_in_data", with_char(good, 20, 'z')},
        {"non_hex_in_checksum", with_char(good, good.size() - 1, '#')},
        {"sign_inside_a_field", with_char(good, 9, '+')},
        {"bad_checksum", bad_checksum},
        {"linear_base_without_its_bytes", ":00000004FC"},
        {"start_address_with_two_bytes", record(0, 0x05, {0x00, 0x01})},
    };
}

// Each malformed line must be refused by hex_parse_line without storing bytes, moving the base,
// changing hex_record or showing a message. In a file it must also fail the whole load.
class hex_malformed_table : public hex_loader, public ::testing::WithParamInterface<malformed_case>
{
};

TEST_P(hex_malformed_table, is_rejected_without_effect_and_fails_the_load)
{
    const malformed_case& c = GetParam();
    // Parse a good base-0 record first, so hex_record holds known fields to compare bytewise after
    // the bad line.
    ASSERT_TRUE(hex_parse_line(HEX_TARGET_BOOT, linear_base(0x00, 0x00).c_str()));
    const hex_record_fields before = hex_record;

    EXPECT_FALSE(hex_parse_line(HEX_TARGET_BOOT, c.line.c_str()));
    EXPECT_EQ(boot_code_now(), bytes(boot_code_length, 0x77));
    EXPECT_EQ(hex_address_base, 0u);
    EXPECT_EQ(std::memcmp(&hex_record, &before, sizeof before), 0);
    EXPECT_TRUE(shown_messages.empty());

    // In a file, between good records, it fails the whole load.
    ASSERT_TRUE(
        write_boot_hex({data_record(0x2000, d16), c.line, data_record(0x2010, e16), end_of_file}));
    EXPECT_EQ(load_boot_hex(921600), RESULT_BAD_BOOT_HEX);
    EXPECT_FALSE(boot_code_clean);
}

INSTANTIATE_TEST_SUITE_P(lines, hex_malformed_table, ::testing::ValuesIn(malformed_cases()),
                         [](const ::testing::TestParamInfo<malformed_case>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(hex_loader, huge_token_and_nul_character_fail_the_load)
{
    // A token is never empty in a file; a caller may still pass one.
    EXPECT_FALSE(hex_parse_line(HEX_TARGET_BOOT, ""));
    EXPECT_FALSE(hex_parse_line(HEX_TARGET_BOOT, nullptr));

    // A token of 1 MiB after a good record must fail the load.
    ASSERT_TRUE(dir.write("boot921.hex",
                          data_record(0x2000, d16) + "\n:" + std::string(1 << 20, 'A') + "\n"));
    EXPECT_EQ(load_boot_hex(921600), RESULT_BAD_BOOT_HEX);
    EXPECT_FALSE(boot_code_clean);

    std::string with_nul = data_record(0x2000, d16);
    with_nul.insert(5, 1, '\0'); // a C string would end here and read as a short record
    ASSERT_TRUE(dir.write("boot921.hex", with_nul + "\n" + end_of_file + "\n"));
    EXPECT_EQ(load_boot_hex(921600), RESULT_BAD_BOOT_HEX);
    EXPECT_FALSE(boot_code_clean);
}

// ---- files -------------------------------------------------------------------------

TEST_F(hex_loader, tokens_are_separated_by_any_white_space)
{
    // Blank lines, CR LF pairs, tabs, a space between two records, and form feed and vertical tab
    // all separate tokens. The end record has no line end after it.
    const std::string text = "  \r\n\n" + linear_base(0, 0) + "\r\n\r\n\t" +
                             data_record(0x2000, d16) + " " + data_record(0x2010, e16) +
                             "\f\v\n\n" + end_of_file; // no final line end
    ASSERT_TRUE(dir.write("boot921.hex", text));
    EXPECT_EQ(load_boot_hex(921600), RESULT_OK);
    EXPECT_EQ(bytes(boot_code, boot_code + 16), d16);
    EXPECT_EQ(bytes(boot_code + 16, boot_code + 32), e16);
    EXPECT_TRUE(boot_code_clean);
}

// The load reads on after the message, but a boot loader cut at its end is not clean.
TEST_F(hex_loader, bound_message_does_not_stop_the_load)
{
    // The first record keeps 8 bytes and draws the message; the load goes on and still stores the
    // second record at boot_code[0].
    ASSERT_TRUE(write_boot_hex({data_record(0x3FF8, d16), data_record(0x2000, e16), end_of_file}));
    EXPECT_EQ(load_boot_hex(921600), RESULT_BOOT_HEX_INCOMPLETE);
    EXPECT_EQ(shown_messages.size(), 1u);
    EXPECT_EQ(bytes(boot_code, boot_code + 16), e16);
    EXPECT_FALSE(boot_code_clean);
}

TEST_F(hex_loader, line_speed_picks_the_file)
{
    ASSERT_TRUE(write_boot_hex({data_record(0x2000, d16), end_of_file}, "boot460.hex"));
    ASSERT_TRUE(write_boot_hex({data_record(0x2000, e16), end_of_file}, "boot921.hex"));

    // 115200 has no boot file, so the call fails before storing anything. 460800 reads boot460.hex
    // and 921600 reads boot921.hex.
    EXPECT_EQ(load_boot_hex(115200), RESULT_BAD_LINE_SPEED);
    EXPECT_EQ(boot_code_now(), bytes(boot_code_length, 0x77));
    EXPECT_EQ(load_boot_hex(460800), RESULT_OK);
    EXPECT_EQ(bytes(boot_code, boot_code + 16), d16);
    EXPECT_EQ(load_boot_hex(921600), RESULT_OK);
    EXPECT_EQ(bytes(boot_code, boot_code + 16), e16);
}

TEST_F(hex_loader, clean_only_after_a_load_that_returned_0)
{
    EXPECT_FALSE(boot_code_clean); // never loaded
    EXPECT_EQ(load_boot_hex(921600), RESULT_BOOT_HEX_NOT_OPENED);
    EXPECT_FALSE(boot_code_clean);

    ASSERT_TRUE(write_boot_hex({data_record(0x2000, d16), end_of_file}));
    EXPECT_EQ(load_boot_hex(921600), RESULT_OK);
    EXPECT_TRUE(boot_code_clean);
    // A failed load clears the flag that a clean load set before it.
    EXPECT_EQ(load_boot_hex(115200), RESULT_BAD_LINE_SPEED);
    EXPECT_FALSE(boot_code_clean);

    EXPECT_EQ(load_boot_hex(921600), RESULT_OK);
    ASSERT_EQ(std::remove(dir.file("boot921.hex").c_str()), 0);
    EXPECT_EQ(load_boot_hex(921600), RESULT_BOOT_HEX_NOT_OPENED);
    EXPECT_FALSE(boot_code_clean);

    // A directory by the file's name opens but cannot be read.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("boot921.hex")));
    EXPECT_EQ(load_boot_hex(921600), RESULT_BOOT_HEX_NOT_OPENED);
    EXPECT_FALSE(boot_code_clean);
}

TEST_F(hex_loader, address_base_carries_over_to_the_next_load)
{
    // A file holding only a base record stores nothing, so it loads as incomplete but leaves the
    // base at 0xA0000000.
    ASSERT_TRUE(write_boot_hex({linear_base(0xA0, 0x00), end_of_file}));
    EXPECT_EQ(load_boot_hex(921600), RESULT_BOOT_HEX_INCOMPLETE); // stores nothing
    EXPECT_EQ(hex_address_base, 0xA0000000u);

    // The record lands at 0xA0002000, outside the boot loader, and is lost.
    ASSERT_TRUE(write_boot_hex({data_record(0x2000, d16), end_of_file}));
    EXPECT_EQ(load_boot_hex(921600), RESULT_BOOT_HEX_INCOMPLETE);
    EXPECT_EQ(boot_code_now(), bytes(boot_code_length, 0x77));
}

// ---- the sample boot loader, whole and damaged ------------------------------------

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Cuts the text at each newline. Text after the last newline is dropped, which is why the
    // sample must end with a line end.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

struct sample_damage_case {
    const char* name;
    std::vector<std::string> (*damage)(std::vector<std::string>);
    int32_t load_result;
};

std::vector<std::string> first_200_lines(std::vector<std::string> lines)
{
    lines.resize(200);
    return lines;
}
std::vector<std::string> only_one_data_line(std::vector<std::string> lines)
{
    // Keeps only the second line of the sample.
    return {lines[1]};
}
std::vector<std::string> end_record_removed(std::vector<std::string> lines)
{
    lines.pop_back();
    return lines;
}
std::vector<std::string> end_record_first(std::vector<std::string> lines)
{
    // Moves the end record to the front. Records after it still apply, so the load is still clean.
    lines.insert(lines.begin(), lines.back());
    lines.pop_back();
    return lines;
}
std::vector<std::string> type_06_record_inside(std::vector<std::string> lines)
{
    // Inserts an undefined type 06 record at index 100, which assumes the sample has at least 100
    // lines.
    lines.insert(lines.begin() + 100, record(0x2000, 0x06, d16));
    return lines;
}
std::vector<std::string> unchanged(std::vector<std::string> lines)
{
    return lines;
}

class sample_boot_loader : public hex_loader,
                           public ::testing::WithParamInterface<sample_damage_case>
{
};

TEST_P(sample_boot_loader, loads_cleanly_only_whole)
{
    const sample_damage_case& c = GetParam();
    const std::vector<std::string> whole = lines_of(demo_boot_hex_text());
    // The damage functions assume the sample ends with its end record.
    ASSERT_EQ(whole.back(), end_of_file);
    ASSERT_TRUE(write_boot_hex(c.damage(whole)));
    EXPECT_EQ(load_boot_hex(921600), c.load_result);
    EXPECT_EQ(boot_code_clean, c.load_result == RESULT_OK);
}

INSTANTIATE_TEST_SUITE_P(
    damage, sample_boot_loader,
    ::testing::Values(
        sample_damage_case{"whole", unchanged, RESULT_OK},
        sample_damage_case{"end_record_first", end_record_first, RESULT_OK},
        sample_damage_case{"cut_after_200_lines", first_200_lines, RESULT_BOOT_HEX_INCOMPLETE},
        sample_damage_case{"only_one_data_line", only_one_data_line, RESULT_BOOT_HEX_INCOMPLETE},
        sample_damage_case{"end_record_removed", end_record_removed, RESULT_BOOT_HEX_INCOMPLETE},
        sample_damage_case{"type_06_record_inside", type_06_record_inside, RESULT_BAD_BOOT_HEX}),
    [](const ::testing::TestParamInfo<sample_damage_case>& info) {
        return std::string(info.param.name);
    });

// ---- files from real producers ------------------------------------------------------

bool tool_installed(const char* tool)
{
    // Uses the POSIX shell's command -v, which exits 0 only when the tool is found; all output is
    // discarded.
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

struct producer_case {
    const char* name;
    const char* tool;
    const char* package;
    std::size_t offset; // in boot_code
    std::size_t length;
    const char* command; // %s: the address of the first byte
};

class hex_from_producers : public hex_loader, public ::testing::WithParamInterface<producer_case>
{
};

TEST_P(hex_from_producers, load_exactly_the_bytes_they_describe)
{
    const producer_case& c = GetParam();
#if defined(_WIN32)
    GTEST_SKIP() << c.tool << " is a Linux program run through a POSIX shell; the Linux build "
                 << "loads its files with the same loader";
#endif
    ASSERT_TRUE(tool_installed(c.tool))
        << c.tool << " is missing; scripts/install-deps installs the Debian package " << c.package;
    const bytes loader = some_bytes(c.length, 9);
    ASSERT_TRUE(dir.write("loader.bin", loader));
    char address[16];
    // Boot records start at address 0x2000, so the tool places the binary at 0x2000 plus the run's
    // offset, for example 0x2800 for objcopy_part.
    std::snprintf(address, sizeof address, "0x%zX", 0x2000 + c.offset);
    char command[256];
    // Each command template holds one %s, which takes the address.
    std::snprintf(command, sizeof command, c.command, address);
    ASSERT_EQ(std::system(command), 0) << command;

    EXPECT_EQ(load_boot_hex(921600), RESULT_OK);
    bytes expected(boot_code_length, 0x77);
    // The tool's output must reproduce the binary at its offset, with the 0x77 background
    // everywhere else.
    std::copy(loader.begin(), loader.end(), expected.begin() + static_cast<long>(c.offset));
    EXPECT_EQ(boot_code_now(), expected);
    EXPECT_TRUE(boot_code_clean);
    EXPECT_TRUE(shown_messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    tools, hex_from_producers,
    ::testing::Values(
        producer_case{"objcopy_whole", "objcopy", "binutils", 0, 8192,
                      "objcopy -I binary -O ihex --change-addresses %s loader.bin boot921.hex"},
        producer_case{"objcopy_part", "objcopy", "binutils", 0x800, 1000,
                      "objcopy -I binary -O ihex --change-addresses %s loader.bin boot921.hex"},
        producer_case{"srec_cat_whole", "srec_cat", "srecord", 0, 8192,
                      "srec_cat loader.bin -binary -offset %s -o boot921.hex -Intel"},
        producer_case{
            "srec_cat_16_byte_records", "srec_cat", "srecord", 0x123, 2000,
            "srec_cat loader.bin -binary -offset %s -o boot921.hex -Intel -Output_Block_Size 16"}),
    [](const ::testing::TestParamInfo<producer_case>& info) {
        return std::string(info.param.name);
    });

} // namespace
