// The block download: header, fill status and 1024-byte pieces per enabled block,
// each released by the phone; then the end marker, the image checksum and the
// phone's final reply.

#include "download.h"

#include <cstring>

#include "download_log.h"
#include "image.h"
#include "loader_connection.h"
#include "port_lock.h"
#include "progress_values.h"
#include "result_codes.h"

std::atomic<int32_t> download_in_progress{0};
std::atomic<int32_t> final_reply_value{-1};

namespace
{

constexpr uint8_t READY_BYTE = 0xAA;
constexpr uint8_t RELEASE_BYTE = 0x55;
constexpr std::size_t PIECE_SIZE = 1024;
// Bounded by reads, not by time: every read returns within 3 ms + 30 ms.
std::atomic<int> final_reply_reads{DEFAULT_FINAL_REPLY_READS};
constexpr std::size_t FINAL_REPLY_SIZE = 3;

// Clears download_in_progress on every way out of download_image.
struct download_running_flag {
    download_running_flag() { download_in_progress.store(1); }
    ~download_running_flag() { download_in_progress.store(0); }
    download_running_flag(const download_running_flag&) = delete;
    download_running_flag& operator=(const download_running_flag&) = delete;
};

void report_progress(int32_t index, int32_t value)
{
    port_entry* entry = port_entry_at(index);
    if (entry == nullptr)
        return;
    progress_callback_fn callback = entry->progress_callback.load();
    if (callback != nullptr)
        callback(value);
}

void put_le32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Sum of all bytes taken as 0..255. Bytes are added pairwise into the four
// 16-bit lanes of a 64-bit word; 128 words fill a lane to at most 65280, so the
// lanes are emptied into the total every 128 words.
uint32_t byte_sum(const uint8_t* bytes, std::size_t size)
{
    constexpr uint64_t even_bytes = 0x00FF00FF00FF00FFull;
    constexpr std::size_t words_per_round = 128;
    uint32_t sum = 0;
    std::size_t at = 0;
    while (size - at >= 8) {
        std::size_t words = (size - at) / 8;
        if (words > words_per_round)
            words = words_per_round;
        uint64_t lanes = 0;
        for (std::size_t w = 0; w < words; ++w, at += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + at, 8);
            lanes += (word & even_bytes) + ((word >> 8) & even_bytes);
        }
        for (int lane = 0; lane < 4; ++lane)
            sum += static_cast<uint32_t>((lanes >> (16 * lane)) & 0xFFFF);
    }
    for (; at < size; ++at)
        sum += bytes[at];
    return sum;
}

// Byte p of every enabled block is XORed into checksum byte p mod 4 (p counted
// from the block's start). Eight bytes at a time, folded to four lanes at the end.
// The words go in and out by memcpy, and XOR keeps every byte in its place, so byte
// k of the folded word is the XOR of the image bytes at positions k mod 8 on any byte
// order.
void image_checksum(uint8_t out[4])
{
    uint64_t words = 0;
    uint8_t lanes[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < code_block_count; ++i) {
        const code_block& block = code_blocks[i];
        if (block.enabled == 0)
            continue;
        const uint8_t* bytes = normal_code + block.offset;
        std::size_t at = 0;
        for (; block.size - at >= 8; at += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + at, 8);
            words ^= word;
        }
        for (; at < block.size; ++at)
            lanes[at % 4] ^= bytes[at];
    }
    uint8_t word_bytes[8];
    std::memcpy(word_bytes, &words, 8);
    for (int lane = 0; lane < 4; ++lane)
        out[lane] = static_cast<uint8_t>(lanes[lane] ^ word_bytes[lane] ^ word_bytes[lane + 4]);
}

// A write in the block transfer counts only when every byte went out.
bool write_whole(port_handle handle, const uint8_t* bytes, std::size_t count)
{
    const transfer_result written = plain_write(handle, bytes, count);
    return written.ok && written.count == count;
}

// One handshake byte of the block transfer: 0 when it is `expected`.
int32_t await_handshake(port_handle handle, uint8_t expected)
{
    switch (expect_byte(handle, expected)) {
    case expect_outcome::matched:
        return RESULT_OK;
    case expect_outcome::other_byte:
        return RESULT_WRONG_HANDSHAKE;
    case expect_outcome::silent:
        break;
    }
    return silence_result(handle);
}

// The phone has taken everything sent so far, then the bytes go out whole.
int32_t send_when_drained(port_handle handle, const uint8_t* bytes, std::size_t count)
{
    if (!wait_tx_empty(handle))
        return silence_result(handle);
    if (write_whole(handle, bytes, count))
        return RESULT_OK;
    return line_gone(handle) ? RESULT_LINE_GONE : RESULT_WRITE_FAILED;
}

int32_t send_block(int32_t index, uint32_t table_index, port_handle handle)
{
    const code_block& block = code_blocks[table_index];
    uint8_t field[4];
    int32_t result = await_handshake(handle, READY_BYTE);
    if (result != RESULT_OK)
        return result;
    put_le32(field, block.address);
    if ((result = send_when_drained(handle, field, 4)) != RESULT_OK)
        return result;

    if ((result = await_handshake(handle, RELEASE_BYTE)) != RESULT_OK)
        return result;
    put_le32(field, block.size);
    if ((result = send_when_drained(handle, field, 4)) != RESULT_OK)
        return result;

    report_progress(index, progress_for_block(table_index));

    const uint8_t status = block_fill_status(block);
    if ((result = await_handshake(handle, READY_BYTE)) != RESULT_OK)
        return result;
    tx_buf[0] = status;
    if ((result = send_when_drained(handle, tx_buf, 1)) != RESULT_OK)
        return result;
    if (status != DL_BLOCK_DATA)
        return RESULT_OK;

    const uint8_t* data = normal_code + block.offset;
    for (uint32_t at = 0; at < block.size; at += PIECE_SIZE) {
        const std::size_t piece = block.size - at < PIECE_SIZE ? block.size - at : PIECE_SIZE;
        if ((result = await_handshake(handle, RELEASE_BYTE)) != RESULT_OK)
            return result;
        if ((result = send_when_drained(handle, data + at, piece)) != RESULT_OK)
            return result;
    }
    return RESULT_OK;
}

// The end marker and checksum handshakes are not checked, but a phone that
// stays silent ends the download.
bool await_any_byte(port_handle handle, uint8_t expected)
{
    return expect_byte(handle, expected) != expect_outcome::silent;
}

// The final reply is 0x55 and a 16-bit value. Reads of 3 bytes until one starts
// with 0x55; value bytes that lag behind are read before they are used.
int32_t await_final_reply(port_handle handle, uint16_t& value)
{
    const int reads = final_reply_reads.load();
    for (int read = 0; read < reads; ++read) {
        const transfer_result got = plain_read(handle, rx_buf, FINAL_REPLY_SIZE);
        if (line_gone(handle))
            return RESULT_LINE_GONE;
        if (got.count < 1 || rx_buf[0] != RELEASE_BYTE)
            continue;
        if (got.count < FINAL_REPLY_SIZE &&
            !read_exact(handle, rx_buf + got.count, FINAL_REPLY_SIZE - got.count))
            return silence_result(handle);
        value = static_cast<uint16_t>(rx_buf[1] | (rx_buf[2] << 8));
        return RESULT_OK;
    }
    return RESULT_NO_CONNECTION;
}

int32_t finish_download(int32_t index, port_handle handle)
{
    static const uint8_t end_marker_word[4] = {0, 0, 0, 0};
    uint8_t checksum[4];

    if (!await_any_byte(handle, READY_BYTE))
        return silence_result(handle);
    plain_write(handle, end_marker_word, 4);
    if (!await_any_byte(handle, RELEASE_BYTE))
        return silence_result(handle);
    plain_write(handle, end_marker_word, 4);

    image_checksum(checksum);
    if (!await_any_byte(handle, READY_BYTE))
        return silence_result(handle);
    plain_write(handle, checksum, 4);

    uint16_t reply_value = 0;
    const int32_t result = await_final_reply(handle, reply_value);
    if (result != RESULT_OK)
        return result;

    final_reply_value.store(reply_value);
    // A line that cannot be written leaves the phone updated: the download succeeds, and
    // download_log_error() tells the front-end.
    write_download_log(reply_value, download_mode, current_log_time());
    report_progress(index, PROGRESS_DONE);
    return RESULT_OK;
}

} // namespace

void set_final_reply_reads(int reads)
{
    final_reply_reads.store(reads);
}

uint8_t block_fill_status(const code_block& block)
{
    const uint32_t sum = byte_sum(normal_code + block.offset, block.size);
    if (sum == 0)
        return DL_BLOCK_ZERO;
    if (sum == 255u * block.size)
        return DL_BLOCK_ERASED;
    return DL_BLOCK_DATA;
}

bool register_progress(const char* port_name, progress_callback_fn callback)
{
    port_entry* const entry = port_entry_at(port_index(port_name));
    if (entry == nullptr)
        return false;
    entry->progress_callback.store(callback);
    return true;
}

int32_t send_code_blocks(int32_t port_index, port_handle handle)
{
    port_entry* entry = port_entry_at(port_index);
    for (uint32_t i = 0; i < code_block_count; ++i) {
        if (code_blocks[i].enabled == 0)
            continue;
        // A cancel is noticed only between blocks: a block that has begun is finished.
        if (entry == nullptr || entry->active.load() == 0)
            return RESULT_CANCELLED;
        const int32_t result = send_block(port_index, i, handle);
        if (result != RESULT_OK)
            return result;
    }
    return RESULT_OK;
}

int32_t download_image()
{
    download_running_flag running;
    final_reply_value.store(-1);
    forget_download_log_error();
    const port_handle handle = loader_handle.load();
    if (handle == NO_PORT_HANDLE)
        return RESULT_NO_CONNECTION;
    const int32_t index = loader_port.load();

    // The boot loader's ready byte is consumed whatever it is.
    if (!await_any_byte(handle, READY_BYTE)) {
        const int32_t result = silence_result(handle);
        release_loader_connection(handle);
        return result;
    }
    tx_buf[0] = 0x00;
    plain_write(handle, tx_buf, 1);

    int32_t result = send_code_blocks(index, handle);
    if (result == RESULT_OK)
        result = finish_download(index, handle);
    if (result != RESULT_OK)
        release_loader_connection(handle);
    return result;
}

int32_t close_connection()
{
    if (download_in_progress.load() != 0) {
        // Only ask the running download to stop; it closes the connection itself
        // at its next block. The request counts as done.
        port_entry* entry = port_entry_at(loader_port.load());
        if (entry != nullptr)
            entry->active.store(0);
        return RESULT_OK;
    }
    // The attempt is over: the port is free for other programs again.
    port_lock_release();
    const port_handle handle = loader_handle.exchange(NO_PORT_HANDLE);
    if (handle == NO_PORT_HANDLE)
        return RESULT_NO_CONNECTION;
    close_port(handle);
    return RESULT_OK;
}
