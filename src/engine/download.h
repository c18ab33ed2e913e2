#pragma once

// Writing the firmware image into the phone block by block, and the log line.

#include <atomic>
#include <cstdint>

#include "link.h"

constexpr uint8_t DL_BLOCK_DATA = 1;   // the block's data follows
constexpr uint8_t DL_BLOCK_ERASED = 2; // every byte is 0xFF
constexpr uint8_t DL_BLOCK_ZERO = 3;   // every byte is 0x00

struct code_block;
// Which of the three a block of normal_code is: only DL_BLOCK_DATA sends its bytes.
uint8_t block_fill_status(const code_block& block);

extern std::atomic<int32_t> download_in_progress;

// The value of the phone's final reply to the last download, or -1 when that download
// received none (it failed, or is still running). Written by the worker, read by
// front-ends that report it.
extern std::atomic<int32_t> final_reply_value;

// How many reads of up to 3 bytes await the phone's final reply (each returns within
// 3 ms + 30 ms): 1000, about 33 s. The programs' test builds wait for fewer.
constexpr int DEFAULT_FINAL_REPLY_READS = 1000;
void set_final_reply_reads(int reads);

bool register_progress(const char* port_name, progress_callback_fn callback);
int32_t download_image();
int32_t send_code_blocks(int32_t port_index, port_handle handle);

// Ends the use of the port: cancels a running download, else closes the loader connection.
int32_t close_connection();

// The local time written into "program.log"; tests fix it.
struct log_time {
    int year, month, day, hour, minute, second;
};
using log_clock_fn = log_time (*)();
void set_log_clock(log_clock_fn clock);
