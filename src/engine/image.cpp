#include "image.h"

#include <cstdio>
#include <cstring>

#include "image_hex.h"
#include "input_file.h"
#include "link.h"
#include "result_codes.h"

uint8_t normal_code[normal_code_length];
uint8_t boot_code[boot_code_length];
code_block* code_blocks = nullptr;
uint32_t code_block_count = 0;
uint8_t download_mode = 0;
int32_t engine_ready = 0;
bool boot_code_clean = false;

namespace
{

code_block code_block_table[MAX_CODE_BLOCKS];

// Large enough that the read costs little more than copying the file, small enough
// that one request never blocks for long on a slow disk.
constexpr std::size_t FIRMWARE_READ_BLOCK = 4 << 20;

// The name must carry ".bin" at its last dot; what follows those four characters is
// not looked at, so "x.binary" passes and "x.bin.old" does not.
bool has_bin_extension(const char* file_name)
{
    if (file_name == nullptr)
        return false;
    const char* last_dot = std::strrchr(file_name, '.');
    return last_dot != nullptr && std::strncmp(last_dot, ".bin", 4) == 0;
}

// Reads from the start of the file into normal_code until the buffer is full or the
// file ends. A short file fills only the leading part; the rest keeps what it held.
void read_into_normal_code(std::FILE* file)
{
    std::size_t filled = 0;
    while (filled < normal_code_length) {
        std::size_t request = normal_code_length - filled;
        if (request > FIRMWARE_READ_BLOCK)
            request = FIRMWARE_READ_BLOCK;
        const std::size_t got = std::fread(normal_code + filled, 1, request, file);
        filled += got;
        if (got < request)
            return; // end of file or a read error
    }
}

} // namespace

void image_init()
{
    for (port_entry& entry : port_table) {
        entry.progress_callback.store(nullptr);
        entry.active.store(0);
        entry.handle.store(NO_PORT_HANDLE);
    }
    code_block_count = MAX_CODE_BLOCKS;
    code_blocks = code_block_table;
    for (uint32_t i = 0; i < code_block_count; ++i) {
        code_blocks[i].address = normal_code_address + i * CODE_BLOCK_SIZE;
        code_blocks[i].size = CODE_BLOCK_SIZE;
        code_blocks[i].offset = i * CODE_BLOCK_SIZE;
        code_blocks[i].enabled = 1;
    }
    std::memset(boot_code, boot_code_background, boot_code_length);
    boot_code_clean = false;
    engine_ready = 1;
}

uint8_t image_set_mode(uint8_t mode)
{
    for (uint32_t i = 0; i < code_block_count; ++i) {
        const bool in_code_area = i < CODE_AREA_BLOCK_COUNT;
        const uint8_t area_bit = in_code_area ? DL_DOWNLOAD_CODE : DL_DOWNLOAD_EEP;
        code_blocks[i].enabled = (mode & area_bit) != 0 ? 1 : 0;
    }
    download_mode = mode;
    return mode;
}

int32_t load_firmware_image(int32_t line_speed, const char* file_name)
{
    if (!has_bin_extension(file_name))
        return RESULT_BAD_FIRMWARE_NAME;

    // Opened for reading only: a read-only firmware file is still a firmware file.
    // Only a regular file: a directory, a pipe or a device is no firmware file.
    std::FILE* file = open_input_file(file_name, "rb");
    if (file == nullptr)
        return RESULT_FIRMWARE_NOT_OPENED;
    // The blocks go straight into normal_code, not through a stream buffer.
    std::setvbuf(file, nullptr, _IONBF, 0);
    read_into_normal_code(file);
    std::fclose(file);

    return load_boot_hex(line_speed);
}

void port_deactivate(const char* port_name)
{
    const int index = port_index(port_name);
    if (index >= 0 && index < PORT_TABLE_SIZE)
        port_table[index].active.store(0);
}
