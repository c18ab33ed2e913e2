#pragma once

// The line that each successful download appends to "program.log".

#include <cstdint>

#include "download.h"

// The log's name, in the current directory.
constexpr const char* DOWNLOAD_LOG_FILE = "program.log";

// The local time, or the time that set_log_clock fixed.
log_time current_log_time();

// Appends "<value>  (<y>/<m>/<d> <h>.<min>.<s> <mode tag>)\n" to "program.log" in the
// current directory, creating the file when missing. With neither mode bit set
// the file is only created. A file that cannot be opened is passed over.
void write_download_log(uint16_t reply_value, uint8_t mode, const log_time& time);
