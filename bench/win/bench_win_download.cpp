// One timed download against the phone on COM4, by the engine (download_image) or by a
// minimal stop-and-wait host on the same loader connection: wait for the phone's byte,
// write, with the driver's time-outs set once and no other call on the line. Both send
// the same blocks (pieces only for blocks that hold data), so their rates compare.
//
//   bench_win_download engine|minimal     (in a directory with the demo files)

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "connect.h"
#include "download.h"
#include "image.h"
#include "link.h"
#include "result_codes.h"
#include "sample_files.h"

namespace
{

// The number of bytes written per handshake byte: an 8192-byte data block goes out as 8 writes,
// each one after a byte from the phone.
constexpr DWORD PIECE = 1024;

// Stops scanning once both all-zero and all-0xFF are ruled out. For bytes 00 00 FF, both flags are
// false after the third byte, so the result is true. A block of size 0 leaves both flags true and
// returns false.
bool block_holds_data(const code_block& block)
{
    const uint8_t* bytes = normal_code + block.offset;
    bool all_zero = true;
    bool all_erased = true;
    for (uint32_t at = 0; at < block.size && (all_zero || all_erased); ++at) {
        all_zero = all_zero && bytes[at] == 0x00;
        all_erased = all_erased && bytes[at] == 0xFF;
    }
    return !all_zero && !all_erased;
}

class minimal_line
{
  public:
    explicit minimal_line(HANDLE port) : port_(port)
    {
        // Only the total constants are set, so each ReadFile or WriteFile either finishes its
        // whole count or gives up after 5 s, whatever the count.
        COMMTIMEOUTS timeouts{};
        timeouts.ReadTotalTimeoutConstant = 5000;
        timeouts.WriteTotalTimeoutConstant = 5000;
        SetCommTimeouts(port_, &timeouts);
    }
    // Reads and discards count bytes. The buffer holds 4, so count must be at most 4. Returns true
    // only if every byte arrived before the time-out.
    bool take(DWORD count)
    {
        uint8_t buffer[4];
        DWORD got = 0;
        return ReadFile(port_, buffer, count, &got, nullptr) != 0 && got == count;
    }
    bool send(const void* bytes, DWORD count)
    {
        DWORD put = 0;
        return WriteFile(port_, bytes, count, &put, nullptr) != 0 && put == count;
    }
    bool send(uint8_t byte) { return send(&byte, 1); }

  private:
    HANDLE port_;
};

// Each field goes out only after one byte from the phone: first 0x00, then per enabled block its
// address, size and status, plus pieces for blocks with data; then two zero words and the
// checksum, and finally three bytes from the phone. Any short read or write returns
// RESULT_PHONE_SILENT. holds_data is indexed like code_blocks.
int32_t minimal_download(const bool* holds_data, const uint8_t checksum[4])
{
    // Uses the loader connection through the handle held in loader_handle; main connects before
    // calling this.
    minimal_line line(reinterpret_cast<HANDLE>(loader_handle.load()));
    const uint8_t zero_word[4] = {0, 0, 0, 0};
    if (!line.take(1) || !line.send(uint8_t{0x00}))
        return RESULT_PHONE_SILENT;
    for (uint32_t i = 0; i < code_block_count; ++i) {
        const code_block& block = code_blocks[i];
        if (block.enabled == 0)
            continue;
        // A block without data is all 0xFF or all 0x00, so its first byte tells which.
        const uint8_t status = holds_data[i]                       ? DL_BLOCK_DATA
                               : normal_code[block.offset] == 0xFF ? DL_BLOCK_ERASED
                                                                   : DL_BLOCK_ZERO;
        uint8_t field[4];
        // The address and the size go out in the machine's own byte order.
        std::memcpy(field, &block.address, 4);
        if (!line.take(1) || !line.send(field, 4))
            return RESULT_PHONE_SILENT;
        std::memcpy(field, &block.size, 4);
        if (!line.take(1) || !line.send(field, 4) || !line.take(1) || !line.send(status))
            return RESULT_PHONE_SILENT;
        // A block without data sends only its header, and its status tells the phone whether it is
        // erased or zero.
        if (!holds_data[i])
            continue;
        for (uint32_t at = 0; at < block.size; at += PIECE)
            if (!line.take(1) || !line.send(normal_code + block.offset + at, PIECE))
                return RESULT_PHONE_SILENT;
    }
    // The trailer: two zero words and the checksum, then three bytes from the phone close the run.
    if (!line.take(1) || !line.send(zero_word, 4) || !line.take(1) || !line.send(zero_word, 4) ||
        !line.take(1) || !line.send(checksum, 4) || !line.take(3))
        return RESULT_PHONE_SILENT;
    return RESULT_OK;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "engine" && mode != "minimal") {
        std::fprintf(stderr, "usage: bench_win_download engine|minimal\n");
        return 2;
    }
    image_init();
    image_set_mode(DL_DOWNLOAD_CODE);
    if (load_firmware_image(921600, DEMO_FIRMWARE_NAME) != RESULT_OK)
        return 1;
    // Static and zero-initialised, so entries past code_block_count stay false.
    static bool holds_data[MAX_CODE_BLOCKS];
    uint8_t checksum[4] = {0, 0, 0, 0};
    std::size_t data_bytes = 0;
    for (uint32_t i = 0; i < code_block_count; ++i) {
        holds_data[i] = code_blocks[i].enabled != 0 && block_holds_data(code_blocks[i]);
        if (code_blocks[i].enabled == 0)
            continue;
        if (holds_data[i])
            data_bytes += code_blocks[i].size;
        // XOR over every byte of every enabled block, including blocks without data, with byte p
        // going to lane p % 4 and each block starting again at lane 0. For example, bytes 01 02 03
        // 04 05 give lane 0 = 01^05 = 04.
        for (uint32_t p = 0; p < code_blocks[i].size; ++p)
            checksum[p % 4] ^= normal_code[code_blocks[i].offset + p];
    }
    uint8_t identity[IDENTITY_BLOCK_SIZE];
    if (connect_phone("COM4") != RESULT_OK || read_phone_identity(identity) != RESULT_OK)
        return 1;
    // Timing starts after connect and identity, so only the download is measured.
    const auto started = std::chrono::steady_clock::now();
    const int32_t result =
        mode == "engine" ? download_image() : minimal_download(holds_data, checksum);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    close_connection();
    // Only the bytes of data blocks count, in units of 2^20: 4 MiB in 2 s prints 2.00 MiB/s.
    std::printf("rate %s: %.2f MiB/s (%.1f MiB of pieces in %.3f s, result %d)\n", mode.c_str(),
                static_cast<double>(data_bytes) / (1 << 20) / seconds,
                static_cast<double>(data_bytes) / (1 << 20), seconds, result);
    return result == RESULT_OK ? 0 : 1;
}
