#pragma once

// The Intel HEX loader's record and parser state. The state is kept between calls: the
// address base set by a type 04 or 05 record carries over from line to line and from
// one load to the next.

#include <cstddef>
#include <cstdint>

constexpr std::size_t HEX_LINE_CAPACITY = 300; // a record line is at most 299 characters
constexpr std::size_t HEX_MAX_DATA = 255;

struct hex_record_fields {
    uint8_t count;        // number of data bytes
    uint16_t load_offset; // added to hex_address_base
    uint8_t type;
    uint8_t data[HEX_MAX_DATA];
};
extern hex_record_fields hex_record;
extern uint32_t hex_address_base;

// What the records read since the load began came to: data bytes stored into the buffer,
// or not stored (outside the window, or past the buffer's end); end-of-file records; and
// records of an undefined type (06 to FF).
struct hex_store_tally {
    uint32_t bytes_stored;
    uint32_t bytes_lost;
    uint32_t end_records;
    uint32_t undefined_records;
};
extern hex_store_tally hex_tally;

constexpr uint8_t HEX_TARGET_BOOT = 1; // any other target stores into normal_code

// Reads one record ":CCOOOOTT<data>SS" and applies it by its type. The start code is
// not checked. false: the line is not a well-formed record (longer than 299
// characters, shorter or longer than its count says, a character that is not a hex
// digit, a wrong checksum, or a base record too short to carry its base); nothing
// is applied then and hex_record keeps the previous record.
bool hex_parse_line(uint8_t target, const char* line);

// Each acts on hex_record and hex_address_base.
void hex_store_boot();
void hex_store_normal();
void hex_set_linear_base();
void hex_set_start_base();

// Loads boot460.hex (460800) or boot921.hex (921600) into boot_code: 0, -5 for another
// speed, -4 when the file cannot be read, -13 for a malformed record or a record of an
// undefined type, -14 when the file has no end-of-file record (it lost its tail), stores
// no byte of the boot loader or loses part of a record. Records after an end-of-file
// record are still applied. Only 0 leaves boot_code_clean set.
int32_t load_boot_hex(int32_t line_speed);
