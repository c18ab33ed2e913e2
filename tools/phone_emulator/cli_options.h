#pragma once

// The command line of the phone_emulator program.

#include <cstddef>
#include <string>
#include <vector>

#include "phone_emulator.h"

struct cli_options {
    emulator_config config;
    std::string flash_out;                 // write the received flash here
    size_t flash_bytes = phone_flash_size; // how much of it
    std::string compare;                   // compare the flash with this image
    std::string ready_file;                // written once the COMn link exists
    bool help = false;
};

extern const char* const cli_usage;

// False with a reason for a command line that cannot be run.
bool parse_cli(int argc, char** argv, cli_options& options, std::string& error);
