// "program.log": one line per successful download.

#include "download_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>

#include "image.h"

namespace
{

std::atomic<log_clock_fn> log_clock{nullptr};

log_time local_time_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

const char* line_format(uint8_t mode)
{
    const bool code = (mode & DL_DOWNLOAD_CODE) != 0;
    const bool eep = (mode & DL_DOWNLOAD_EEP) != 0;
    if (code && eep)
        return "%d  (%d/%d/%d %d.%d.%d DL_DOWNLOAD_FULL)\n";
    if (code)
        return "%d  (%d/%d/%d %d.%d.%d DL_DOWNLOAD_CODE)\n";
    if (eep)
        return "%d  (%d/%d/%d %d.%d.%d DL_DOWNLOAD_EEP)\n";
    return nullptr;
}

} // namespace

void set_log_clock(log_clock_fn clock)
{
    log_clock.store(clock);
}

log_time current_log_time()
{
    const log_clock_fn clock = log_clock.load();
    return clock != nullptr ? clock() : local_time_now();
}

void write_download_log(uint16_t reply_value, uint8_t mode, const log_time& time)
{
    // The append mode of the C library ("a"), without its heap-allocated stream:
    // the download allocates nothing.
    const int file = ::open("program.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (file < 0)
        return;
    const char* format = line_format(mode);
    if (format != nullptr) {
        char line[96];
        const int length =
            std::snprintf(line, sizeof line, format, static_cast<int>(reply_value), time.year,
                          time.month, time.day, time.hour, time.minute, time.second);
        if (length > 0 && static_cast<std::size_t>(length) < sizeof line) {
            // One write: an appended line is never interleaved or split.
            const ssize_t written = ::write(file, line, static_cast<std::size_t>(length));
            (void)written; // a log that cannot be written does not fail the download
        }
    }
    ::close(file);
}
