#pragma once

// The least each end of the block transfer can do over a pseudo-terminal: they tell the
// cost of the pty itself, of our host and of the emulator apart.

#include <cstddef>
#include <cstdint>

#include "download_run.h"

namespace bench
{

// A host and a far end with nothing else to do: wait for one byte, write 1024.
download_run minimal_loop(const uint8_t* data, std::size_t pieces);
// download_image against a far end that only releases and reads; the port is linked as
// port_name in the current directory, and port_index is its entry.
download_run run_download_minimal_phone(const char* port_name, int port_index);
// The host's side over the loader connection without checks or waits for the output
// queue; the checksum comes from prepare_minimal_host_checksum.
int32_t minimal_host_download();
void prepare_minimal_host_checksum();

} // namespace bench
