#pragma once

// The two images sent to the phone, the block table and their loaders.

#include <cstdint>

constexpr uint32_t normal_code_length = 0x4000000; // target 0xA0000000..0xA3FFFFFF
constexpr uint32_t boot_code_length = 8192;        // target 0x2000..0x3FFF
extern uint8_t normal_code[normal_code_length];
extern uint8_t boot_code[boot_code_length];
constexpr uint32_t normal_code_address = 0xA0000000; // target address of normal_code[0]
constexpr uint32_t boot_code_address = 0x2000;       // target address of boot_code[0]
constexpr uint8_t boot_code_background = 0x77;       // bytes no HEX record sets

struct code_block {
    uint32_t address;
    uint32_t size;
    uint32_t offset;
    int32_t enabled;
};
constexpr uint32_t MAX_CODE_BLOCKS = 256;
extern code_block* code_blocks;
extern uint32_t code_block_count;
constexpr uint32_t CODE_BLOCK_SIZE = 0x40000;   // 256 KiB, a multiple of 1024
constexpr uint32_t CODE_AREA_BLOCK_COUNT = 251; // entries 0..250; 251..255 are the EEP area

constexpr uint8_t DL_DOWNLOAD_CODE = 1;
constexpr uint8_t DL_DOWNLOAD_EEP = 2;
constexpr uint8_t DL_DOWNLOAD_FULL = 3;
extern uint8_t download_mode;
extern int32_t engine_ready;
// True only after load_boot_hex returned 0: a boot loader that did not load
// cleanly is never uploaded into a phone.
extern bool boot_code_clean;

void image_init();
uint8_t image_set_mode(uint8_t mode);
int32_t load_firmware_image(int32_t line_speed, const char* file_name);
void port_deactivate(const char* port_name);
