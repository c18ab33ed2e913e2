#pragma once

// Demo input files for the update tool, for the demo, tests and benchmarks: a firmware
// image that passes the whole-file check, and a boot loader in Intel HEX form. Both are
// deterministic: the same arguments always give the same bytes. The check value itself
// is the engine's (firmware_check.h), so the files are checked by the one function the
// window uses.

#include <cstdint>
#include <string>
#include <vector>

#include "firmware_check.h"

constexpr const char* DEMO_FIRMWARE_NAME = "Q7N4-KRV-TW-Z105-0-V4_10_0.bin";
constexpr const char* DEMO_BOOT_HEX_NAME = "boot921.hex";

constexpr uint64_t DEMO_FIRMWARE_MIN_SIZE = uint64_t{1} << 20;
constexpr uint64_t DEMO_FIRMWARE_DEFAULT_SIZE = uint64_t{4} << 20;
constexpr uint64_t DEMO_FIRMWARE_MAX_SIZE = uint64_t{256} << 20;

// The demo firmware: 256 KiB blocks of pseudo-random data, all 0xFF and all 0x00 in a
// mix, then a tail of one block or a little more (any size is allowed, so the last
// block may be partial) whose bytes are chosen so that the whole file's check value is
// FIRMWARE_CHECK_VALUE. false: size outside [MIN, MAX] or the file cannot be written.
bool write_demo_firmware_file(const std::string& path, uint64_t size);
bool write_demo_firmware(const std::string& directory,
                         uint64_t size); // directory/DEMO_FIRMWARE_NAME

// The demo boot loader: 8192 bytes for target addresses 0x2000..0x3FFF.
constexpr uint32_t DEMO_BOOT_ADDRESS = 0x2000;
constexpr std::size_t DEMO_BOOT_SIZE = 8192;
std::vector<uint8_t> demo_boot_loader();

// The demo boot loader as Intel HEX text: a type 04 record with base 0, data records of
// 32 bytes with upper-case digits and correct checksums, and a closing type 01 record;
// one record per line, each ending in "\n".
std::string demo_boot_hex_text();
bool write_demo_boot_hex(const std::string& directory); // directory/DEMO_BOOT_HEX_NAME

// Both files into directory.
bool write_sample_files(const std::string& directory, uint64_t firmware_size);
