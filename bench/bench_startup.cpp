// Start-up cost on a 64 MiB firmware file: the pre-check (the whole-file check value)
// plus load_firmware_image, against a plain read of the same file in 1 MiB blocks.
// Prints the medians of 5 runs, their ratio (at most 3 is required) and the peak
// memory of this process. Exit status 1 when the ratio is above 3.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "firmware_check.h"
#include "image.h"
#include "result_codes.h"
#include "sample_files.h"

namespace
{

constexpr int RUNS = 5;
constexpr double MAX_RATIO = 3.0;
constexpr std::size_t PLAIN_BLOCK = 1 << 20;

using clock_type = std::chrono::steady_clock;

double milliseconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// The floor: every byte of the file read once into a small buffer.
bool plain_read(const char* path, std::size_t* total)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    static std::unique_ptr<uint8_t[]> block(new uint8_t[PLAIN_BLOCK]);
    *total = 0;
    for (ssize_t got; (got = ::read(fd, block.get(), PLAIN_BLOCK)) > 0;)
        *total += static_cast<std::size_t>(got);
    ::close(fd);
    return true;
}

struct start_up_times {
    double check = 0;
    double load = 0;
    double total() const { return check + load; }
};

// What start-up does with the file: the check value as the window computes it, then
// the load.
bool start_up(const char* path, start_up_times* times)
{
    auto start = clock_type::now();
    uint32_t value = 0;
    const bool checked = firmware_check_value(path, &value) && value == FIRMWARE_CHECK_VALUE;
    times->check = milliseconds_since(start);
    start = clock_type::now();
    const bool loaded = checked && load_firmware_image(921600, path) == RESULT_OK;
    times->load = milliseconds_since(start);
    return loaded;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    const std::filesystem::path directory = std::filesystem::temp_directory_path() /
                                            ("q7n4-bench-startup-" + std::to_string(::getpid()));
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    const std::filesystem::path previous = std::filesystem::current_path();
    if (error || !write_sample_files(directory.string(), normal_code_length) ||
        ::chdir(directory.c_str()) != 0) {
        std::fprintf(stderr, "bench_startup: cannot write the sample files into %s\n",
                     directory.c_str());
        return 2;
    }

    image_init();
    image_set_mode(DL_DOWNLOAD_CODE);

    // The first start-up also faults in the 64 MiB buffer, as a fresh process does.
    start_up_times first;
    bool ok = start_up(DEMO_FIRMWARE_NAME, &first);

    std::vector<double> plain_times, check_times, load_times, start_up_totals;
    std::size_t plain_total = 0;
    for (int run = 0; run < RUNS; ++run) {
        const auto start = clock_type::now();
        ok = plain_read(DEMO_FIRMWARE_NAME, &plain_total) && ok;
        plain_times.push_back(milliseconds_since(start));

        start_up_times times;
        ok = start_up(DEMO_FIRMWARE_NAME, &times) && ok;
        check_times.push_back(times.check);
        load_times.push_back(times.load);
        start_up_totals.push_back(times.total());
    }

    struct rusage usage {
    };
    ::getrusage(RUSAGE_SELF, &usage);

    if (::chdir(previous.c_str()) != 0)
        std::fprintf(stderr, "bench_startup: cannot return to %s\n", previous.c_str());
    std::filesystem::remove_all(directory, error);

    if (!ok || plain_total != normal_code_length) {
        std::fprintf(stderr, "bench_startup: the start-up or the plain read failed\n");
        return 2;
    }
    const double plain = median(plain_times);
    const double with_check = median(start_up_totals);
    const double ratio = with_check / plain;
    std::printf("firmware file: 64 MiB demo image, page cache warm, median of %d runs\n", RUNS);
    std::printf("plain read, 1 MiB blocks:           %7.1f ms\n", plain);
    std::printf("check value + load_firmware_image:  %7.1f ms (check %.1f, load %.1f)\n",
                with_check, median(check_times), median(load_times));
    std::printf("first start-up, buffer not yet faulted in: %.1f ms (check %.1f, load %.1f)\n",
                first.total(), first.check, first.load);
    std::printf("ratio:                              %7.2f (limit %.1f)\n", ratio, MAX_RATIO);
    std::printf("peak memory (ru_maxrss):            %7.1f MiB\n", usage.ru_maxrss / 1024.0);
    return ratio <= MAX_RATIO ? 0 : 1;
}
