// sample_files --dir DIR [--size-mib N]: writes the demo firmware image and the demo
// boot921.hex into DIR.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sample_files.h"

namespace
{

int usage()
{
    std::fprintf(
        stderr, "usage: sample_files --dir DIR [--size-mib N]   (N from 1 to %llu, default %llu)\n",
        static_cast<unsigned long long>(DEMO_FIRMWARE_MAX_SIZE >> 20),
        static_cast<unsigned long long>(DEMO_FIRMWARE_DEFAULT_SIZE >> 20));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string directory;
    uint64_t size = DEMO_FIRMWARE_DEFAULT_SIZE;
    // Options may come in any order, and a repeated option overrides the earlier one. An option
    // with no value after it, or any other word, prints usage and exits with 2.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            directory = argv[++i];
        } else if (std::strcmp(argv[i], "--size-mib") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long long mib = std::strtoull(argv[++i], &end, 10);
            // end == argv[i] rejects an empty or non-numeric value, and *end != '\0' rejects
            // trailing text such as "4x". The range check also rejects "-1", which strtoull wraps
            // to a huge number, and an overflow, which it returns as ULLONG_MAX.
            if (end == argv[i] || *end != '\0' || mib < 1 || mib > (DEMO_FIRMWARE_MAX_SIZE >> 20))
                return usage();
            // MiB to bytes: 4 gives 4 << 20 = 4194304.
            size = uint64_t{mib} << 20;
        } else {
            return usage();
        }
    }
    if (directory.empty())
        return usage();

    // The firmware is written first; if that fails, the hex file is not attempted. A write failure
    // exits with 1, bad arguments with 2.
    if (!write_demo_firmware(directory, size)) {
        std::fprintf(stderr, "sample_files: cannot write %s/%s\n", directory.c_str(),
                     DEMO_FIRMWARE_NAME);
        return 1;
    }
    if (!write_demo_boot_hex(directory)) {
        std::fprintf(stderr, "sample_files: cannot write %s/%s\n", directory.c_str(),
                     DEMO_BOOT_HEX_NAME);
        return 1;
    }
    std::printf("%s/%s (%llu bytes)\n%s/%s\n", directory.c_str(), DEMO_FIRMWARE_NAME,
                static_cast<unsigned long long>(size), directory.c_str(), DEMO_BOOT_HEX_NAME);
    return 0;
}
