#pragma once

// The line that each successful download appends to "program.log".

#include <cstdint>

#include "download.h"

// The local time, or the time that set_log_clock fixed.
log_time current_log_time();

// Appends "<value>  (<y>/<m>/<d> <h>.<min>.<s> <mode tag>)" and the line end (CR LF on
// Windows, LF elsewhere) to "program.log" in the current directory in one write,
// creating the file when missing. With neither mode bit set the file is only created.
// A file that cannot be opened or written does not fail the
// download: the result is 0 when the line is in the file, else the system's error code
// (errno; -1 when the system gave none), which download_log_error() then reports too.
int write_download_log(uint16_t reply_value, uint8_t mode, const log_time& time);

// What became of the log line of the last successful download: 0 written, else the
// error code of write_download_log. 0 before any download. The front-end reads it
// after the attempt, to say that the phone is updated but the line is missing.
int download_log_error();
void forget_download_log_error(); // a download starts
