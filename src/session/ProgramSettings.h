#pragma once

// The process-wide settings of the program, fixed for the run: the firmware file,
// the chosen port and the boot loader's line speed.

#include <cstddef>
#include <cstdint>

// Plain character arrays: a worker thread may still read PortName while the process
// ends, so neither has a destructor that could run under it.
extern const char FirmwareFile[]; // "Q7N4-KRV-TW-Z105-0-V4_10_0.bin", in the current directory
constexpr std::size_t PORT_NAME_CAPACITY = 16;
extern char PortName[PORT_NAME_CAPACITY]; // "COM1".."COM50"; empty until Start is pressed

// The line speed for which the boot loader is loaded, and the file it is loaded from
// ("boot921.hex"), in the current directory.
constexpr int32_t LoaderLineSpeed = 921600;
const char* bootLoaderFile();
