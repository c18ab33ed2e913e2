// Loads arbitrary files as "boot921.hex": the loader must never crash, and a file
// that does not load cleanly must leave the boot loader marked as unusable.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "image.h"
#include "image_hex.h"
#include "message_sink.h"
#include "result_codes.h"

// The loader reads "boot921.hex" from the current directory: work in a directory
// of our own (the corpus paths are absolute, see scripts/test).
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char directory[] = "/tmp/q7n4-fuzz-hex-XXXXXX";
    if (!mkdtemp(directory) || chdir(directory) != 0)
        std::abort();
    set_message_sink([](const char*, const char*) {});
    image_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen("boot921.hex", "wb");
    if (!file)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    const int32_t result = load_boot_hex(921600);
    if (result != RESULT_OK && result != RESULT_BAD_BOOT_HEX &&
        result != RESULT_BOOT_HEX_INCOMPLETE)
        std::abort();
    // A clean load put bytes into the boot loader and lost none, read an end-of-file
    // record (a file cut short has none) and no record of an undefined type.
    if (result == RESULT_OK && (hex_tally.bytes_stored == 0 || hex_tally.bytes_lost != 0 ||
                                hex_tally.end_records == 0 || hex_tally.undefined_records != 0))
        std::abort();
    if (boot_code_clean != (result == RESULT_OK))
        std::abort();
    return 0;
}
