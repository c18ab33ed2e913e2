#include <cstdio>
#include <cstring>

#include "image.h"
#include "image_hex.h"
#include "input_file.h"
#include "message_sink.h"
#include "result_codes.h"

hex_record_fields hex_record;
uint32_t hex_address_base = 0;
hex_store_tally hex_tally;

namespace
{

constexpr uint8_t HEX_DATA = 0x00;
constexpr uint8_t HEX_END_OF_FILE = 0x01;
constexpr uint8_t HEX_EXTENDED_SEGMENT_ADDRESS = 0x02;
constexpr uint8_t HEX_START_SEGMENT_ADDRESS = 0x03;
constexpr uint8_t HEX_EXTENDED_LINEAR_ADDRESS = 0x04;
constexpr uint8_t HEX_START_LINEAR_ADDRESS = 0x05;

constexpr std::size_t HEX_DATA_START = 9;       // ':' count(2) offset(4) type(2)
constexpr std::size_t HEX_SHORTEST_RECORD = 11; // no data, checksum(2)

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The byte written as two hex digits at text[0..1]; -1 if either is not a hex digit.
int hex_byte_at(const char* text)
{
    const int high = hex_digit_value(text[0]);
    const int low = hex_digit_value(text[1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Stores hex_record's data at base + load_offset when that address lies in
// [window_start, window_end). Only bytes that fit into the buffer are stored; a record
// that did not fit whole is reported.
void store_record(uint8_t* buffer, uint32_t buffer_length, uint32_t window_start,
                  uint32_t window_end, const char* bound_message)
{
    const uint32_t address = hex_address_base + hex_record.load_offset;
    uint32_t fitting = 0;
    if (address >= window_start && address < window_end) {
        const uint32_t offset = address - window_start;
        if (offset < buffer_length) {
            fitting = buffer_length - offset;
            if (fitting > hex_record.count)
                fitting = hex_record.count;
            std::memcpy(buffer + offset, hex_record.data, fitting);
        }
        if (static_cast<uint64_t>(offset) + hex_record.count > buffer_length)
            show_engine_message(bound_message, "Error");
    }
    hex_tally.bytes_stored += fitting;
    if (fitting < hex_record.count)
        hex_tally.bytes_lost += hex_record.count - fitting;
}

// Base records must carry the bytes their base is made of.
bool carries_its_base(const hex_record_fields& record)
{
    if (record.type == HEX_EXTENDED_LINEAR_ADDRESS)
        return record.count >= 2;
    if (record.type == HEX_START_LINEAR_ADDRESS)
        return record.count >= 4;
    return true;
}

// Reads the record in line into *record; false when it is malformed.
bool read_record(const char* line, hex_record_fields* record)
{
    const std::size_t length = strnlen(line, HEX_LINE_CAPACITY);
    if (length >= HEX_LINE_CAPACITY || length < HEX_SHORTEST_RECORD)
        return false;
    const int count = hex_byte_at(line + 1);
    if (count < 0 || length != HEX_SHORTEST_RECORD + 2 * static_cast<std::size_t>(count))
        return false;

    // Every byte after the start code, checksum included, sums to 0 modulo 256.
    unsigned sum = 0;
    for (std::size_t position = 1; position < length; position += 2) {
        const int value = hex_byte_at(line + position);
        if (value < 0)
            return false;
        sum += static_cast<unsigned>(value);
    }
    if ((sum & 0xFF) != 0)
        return false;

    record->count = static_cast<uint8_t>(count);
    record->load_offset =
        static_cast<uint16_t>(hex_byte_at(line + 3) * 256 + hex_byte_at(line + 5));
    record->type = static_cast<uint8_t>(hex_byte_at(line + 7));
    for (int i = 0; i < count; ++i)
        record->data[i] = static_cast<uint8_t>(hex_byte_at(line + HEX_DATA_START + 2 * i));
    return carries_its_base(*record);
}

// Reads the next white-space separated token of at most HEX_LINE_CAPACITY - 1
// characters into token. Returns its length, 0 at the end of the file, and
// HEX_LINE_CAPACITY for a token that is too long or holds a NUL character.
std::size_t read_token(std::FILE* file, char (&token)[HEX_LINE_CAPACITY])
{
    int c = std::getc(file);
    while (c == ' ' || (c >= '\t' && c <= '\r'))
        c = std::getc(file);
    std::size_t length = 0;
    bool malformed = false;
    while (c != EOF && c != ' ' && !(c >= '\t' && c <= '\r')) {
        if (c == '\0' || length + 1 >= HEX_LINE_CAPACITY)
            malformed = true;
        else
            token[length++] = static_cast<char>(c);
        c = std::getc(file);
    }
    token[length] = '\0';
    return malformed ? HEX_LINE_CAPACITY : length;
}

} // namespace

bool hex_parse_line(uint8_t target, const char* line)
{
    hex_record_fields record;
    if (line == nullptr || !read_record(line, &record))
        return false;
    hex_record = record;
    switch (hex_record.type) {
    case HEX_DATA:
        if (target == HEX_TARGET_BOOT)
            hex_store_boot();
        else
            hex_store_normal();
        break;
    case HEX_EXTENDED_LINEAR_ADDRESS:
        hex_set_linear_base();
        break;
    case HEX_START_LINEAR_ADDRESS:
        hex_set_start_base();
        break;
    case HEX_END_OF_FILE: // records after it are still applied: reading goes on
        ++hex_tally.end_records;
        break;
    case HEX_EXTENDED_SEGMENT_ADDRESS:
    case HEX_START_SEGMENT_ADDRESS: // carry nothing a boot loader at 0x2000 uses
        break;
    default: // applied as nothing, but a file holding one is no boot loader we know
        ++hex_tally.undefined_records;
        break;
    }
    return true;
}

void hex_store_boot()
{
    // The window reaches past the buffer so that a record beyond its end is reported.
    store_record(boot_code, boot_code_length, boot_code_address, 0x18000,
                 "addr >= boot_code_length!");
}

void hex_store_normal()
{
    store_record(normal_code, normal_code_length, normal_code_address,
                 normal_code_address + normal_code_length, "addr >= normal_code_length!");
}

void hex_set_linear_base()
{
    hex_address_base = (uint32_t{hex_record.data[0]} << 24) | (uint32_t{hex_record.data[1]} << 16);
}

void hex_set_start_base()
{
    // Not used as a start address: it becomes the base for any data record that follows.
    hex_address_base = (uint32_t{hex_record.data[0]} << 24) | (uint32_t{hex_record.data[1]} << 16) |
                       (uint32_t{hex_record.data[2]} << 8) | hex_record.data[3];
}

int32_t load_boot_hex(int32_t line_speed)
{
    boot_code_clean = false;
    const char* file_name = nullptr;
    if (line_speed == 460800)
        file_name = "boot460.hex";
    else if (line_speed == 921600)
        file_name = "boot921.hex";
    else
        return RESULT_BAD_LINE_SPEED;

    std::FILE* file = open_input_file(file_name, "r");
    if (file == nullptr)
        return RESULT_BOOT_HEX_NOT_OPENED;

    int32_t result = RESULT_OK;
    hex_tally = hex_store_tally{};
    char token[HEX_LINE_CAPACITY];
    for (;;) {
        const std::size_t length = read_token(file, token);
        if (length == 0)
            break;
        if (length >= HEX_LINE_CAPACITY || !hex_parse_line(HEX_TARGET_BOOT, token)) {
            result = RESULT_BAD_BOOT_HEX;
            break;
        }
    }
    // A read error (a directory by that name, a failing disk) is not a clean load.
    if (result == RESULT_OK && std::ferror(file))
        result = RESULT_BOOT_HEX_NOT_OPENED;
    std::fclose(file);
    // A record of an undefined type means a file we cannot read rightly. A file without
    // an end-of-file record lost its tail (a partial copy cut at a line end), and one
    // that puts no byte into the boot loader or loses part of a record outside it would
    // send the phone filler or a cut boot loader. Gaps between records are normal and
    // keep the 0x77 background.
    if (result == RESULT_OK && hex_tally.undefined_records != 0)
        result = RESULT_BAD_BOOT_HEX;
    if (result == RESULT_OK &&
        (hex_tally.end_records == 0 || hex_tally.bytes_stored == 0 || hex_tally.bytes_lost != 0))
        result = RESULT_BOOT_HEX_INCOMPLETE;
    boot_code_clean = result == RESULT_OK;
    return result;
}
