// "program.log": one line per successful download.

#include "download_log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "image.h"
#include "utf8_file.h"

namespace
{

// The product writes its log in text mode: the line ends as the system's text files do.
#if defined(_WIN32)
#define LOG_LINE_END "\r\n"
#else
#define LOG_LINE_END "\n"
#endif

std::atomic<log_clock_fn> log_clock{nullptr};
std::atomic<int> last_log_error{0};

int error_now()
{
    return errno != 0 ? errno : -1;
}

int noted(int error)
{
    last_log_error.store(error);
    return error;
}

log_time local_time_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The thread-safe form; the C library of each system spells it differently.
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

const char* line_format(uint8_t mode)
{
    const bool code = (mode & DL_DOWNLOAD_CODE) != 0;
    const bool eep = (mode & DL_DOWNLOAD_EEP) != 0;
    if (code && eep)
        return "%d  (%d/%d/%d %d.%d.%d DL_DOWNLOAD_FULL)" LOG_LINE_END;
    if (code)
        return "%d  (%d/%d/%d %d.%d.%d DL_DOWNLOAD_CODE)" LOG_LINE_END;
    if (eep)
        return "%d  (%d/%d/%d %d.%d.%d DL_DOWNLOAD_EEP)" LOG_LINE_END;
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

int download_log_error()
{
    return last_log_error.load();
}

void forget_download_log_error()
{
    last_log_error.store(0);
}

int write_download_log(uint16_t reply_value, uint8_t mode, const log_time& time)
{
    const char* format = line_format(mode);
    char line[96];
    int length = 0;
    if (format != nullptr) {
        length = std::snprintf(line, sizeof line, format, static_cast<int>(reply_value), time.year,
                               time.month, time.day, time.hour, time.minute, time.second);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof line)
            length = 0;
    }
    // Binary append, the line end written out: the C library adds or drops nothing.
    errno = 0;
    std::FILE* file = open_utf8_file(DOWNLOAD_LOG_FILE, "ab");
    if (file == nullptr)
        return noted(error_now()); // a folder that is read-only, a directory by that name
    // The stream's buffer is this one and holds the whole line, so the line leaves in
    // the single write of fclose: an appended line is never interleaved or split.
    char stream_buffer[sizeof line];
    std::setvbuf(file, stream_buffer, _IOFBF, sizeof stream_buffer);
    errno = 0;
    if (length > 0 && std::fwrite(line, 1, static_cast<std::size_t>(length), file) !=
                          static_cast<std::size_t>(length)) {
        const int error = error_now(); // the stream may already have tried the write
        std::fclose(file);
        return noted(error);
    }
    // The line reaches the file here at the latest: a full disk shows in fclose's result.
    if (std::fclose(file) != 0)
        return noted(error_now());
    return noted(0);
}
