/*
 * Writes the two demo files. The firmware writer asks plan_demo_firmware for a layout and streams
 * it through one reusable buffer. Data blocks are numbered in the order they appear, erased blocks
 * are all 0xFF and zero blocks all 0x00, and fill_demo_tail supplies the tail. The boot loader is
 * a fixed banner followed by bytes from a linear congruential generator, written out as Intel HEX
 * records. Each writer returns false if opening, writing or closing its file fails.
 */
#include "sample_files.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "demo_firmware.h"

namespace
{

std::string join_path(const std::string& directory, const char* name)
{
    // An empty directory gives the bare name, and a directory that already ends in '/' does not
    // get a second one.
    if (directory.empty() || directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

bool write_whole(std::FILE* file, const uint8_t* bytes, std::size_t count)
{
    return std::fwrite(bytes, 1, count, file) == count;
}

} // namespace

bool write_demo_firmware_file(const std::string& path, uint64_t size)
{
    if (size < DEMO_FIRMWARE_MIN_SIZE || size > DEMO_FIRMWARE_MAX_SIZE)
        return false;
    demo_firmware_plan plan;
    if (!plan_demo_firmware(size, &plan))
        return false;

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    // The plan's tail is at least one block and less than two, so twice a block always holds it.
    // For example, size 4 MiB + 100 gives 15 body blocks and a tail of 262244 bytes.
    std::unique_ptr<uint8_t[]> block(new uint8_t[2 * DEMO_BLOCK_SIZE]);
    bool ok = true;
    uint64_t data_ordinal = 0;
    for (demo_block_kind kind : plan.body) {
        switch (kind) {
        case demo_block_kind::data:
            fill_demo_data_block(data_ordinal++, block.get());
            break;
        case demo_block_kind::erased:
            std::memset(block.get(), 0xFF, DEMO_BLOCK_SIZE);
            break;
        case demo_block_kind::zero:
            std::memset(block.get(), 0x00, DEMO_BLOCK_SIZE);
            break;
        }
        // After the first failed write, the short-circuit skips every later write, but the loop
        // still runs to the end.
        ok = ok && write_whole(file, block.get(), DEMO_BLOCK_SIZE);
    }
    fill_demo_tail(plan, block.get());
    ok = ok && write_whole(file, block.get(), plan.tail_length);
    // fclose is evaluated first, so the file is closed even after a failed write, and a failed
    // close also yields false.
    ok = (std::fclose(file) == 0) && ok;
    return ok;
}

bool write_demo_firmware(const std::string& directory, uint64_t size)
{
    return write_demo_firmware_file(join_path(directory, DEMO_FIRMWARE_NAME), size);
}

std::vector<uint8_t> demo_boot_loader()
{
    // A recognisable banner, then pseudo-random bytes standing in for loader code.
    static const char banner[] = "Q7N4 demo boot loader 921600";
    std::vector<uint8_t> bytes(DEMO_BOOT_SIZE);
    // sizeof banner counts the terminating zero, so that zero byte is part of the image and the
    // generated bytes start after it.
    std::memcpy(bytes.data(), banner, sizeof banner);
    uint32_t state = 0xB0071DEu;
    for (std::size_t i = sizeof banner; i < bytes.size(); ++i) {
        // The state wraps modulo 2^32. Only its top byte is used, because the low bits of such a
        // generator repeat with short periods.
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

std::string demo_boot_hex_text()
{
    constexpr std::size_t RECORD_DATA = 32;
    const std::vector<uint8_t> bytes = demo_boot_loader();
    std::string text = ":020000040000FA\n"; // address base 0
    // Each line needs 9 header characters, 64 data digits, 2 checksum digits, a newline and the
    // terminator: 77 of the 80 bytes.
    char line[16 + 2 * RECORD_DATA];
    // Steps of 32 cover 8192 bytes in exactly 256 records, with addresses 0x2000 to 0x3FE0.
    for (std::size_t offset = 0; offset < bytes.size(); offset += RECORD_DATA) {
        const uint32_t address = DEMO_BOOT_ADDRESS + static_cast<uint32_t>(offset);
        // The checksum covers the length, both address bytes, the record type 00 (which adds
        // nothing) and the data.
        unsigned sum = RECORD_DATA + (address >> 8) + (address & 0xFF);
        int length = std::snprintf(line, sizeof line, ":%02X%04X00", unsigned{RECORD_DATA},
                                   unsigned{address});
        for (std::size_t i = 0; i < RECORD_DATA; ++i) {
            sum += bytes[offset + i];
            length += std::snprintf(line + length, sizeof line - length, "%02X",
                                    unsigned{bytes[offset + i]});
        }
        // This is the two's complement of the low byte: a low byte of 0x3A gives 0xC6. The outer &
        // 0xFF turns 0x100 into 00 when the low byte is 0.
        std::snprintf(line + length, sizeof line - length, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += line;
    }
    text += ":00000001FF\n";
    return text;
}

bool write_demo_boot_hex(const std::string& directory)
{
    std::FILE* file = std::fopen(join_path(directory, DEMO_BOOT_HEX_NAME).c_str(), "wb");
    if (file == nullptr)
        return false;
    const std::string text = demo_boot_hex_text();
    bool ok = write_whole(file, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ok = (std::fclose(file) == 0) && ok;
    return ok;
}

bool write_sample_files(const std::string& directory, uint64_t firmware_size)
{
    return write_demo_firmware(directory, firmware_size) && write_demo_boot_hex(directory);
}
