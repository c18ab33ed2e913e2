#pragma once

// Results of the engine's operations: 0 is success, each failure has its own code.
constexpr int RESULT_OK = 0;
constexpr int RESULT_NO_CONNECTION = -1;       // no loader connection, or no final reply in 1,000 reads
constexpr int RESULT_FIRMWARE_NOT_OPENED = -2; // the firmware file cannot be opened for loading
constexpr int RESULT_BAD_FIRMWARE_NAME = -3;   // the firmware file name does not end in ".bin"
constexpr int RESULT_BOOT_HEX_NOT_OPENED = -4; // the boot-loader HEX file cannot be opened
constexpr int RESULT_BAD_LINE_SPEED = -5;      // neither 460800 nor 921600
constexpr int RESULT_WRONG_HANDSHAKE = -6;     // another byte where 0xAA or 0x55 was due
constexpr int RESULT_WRITE_FAILED = -7;        // a block-transfer write failed or was short
constexpr int RESULT_PORT_NOT_OPENED = -8;     // the port cannot be opened
constexpr int RESULT_NO_BOOT_ROM = -9;         // the boot ROM did not answer the probe
constexpr int RESULT_NOT_READY = -10;          // engine not initialised, or no clean boot loader
constexpr int RESULT_CANCELLED = -11;          // the port's active flag was found cleared
constexpr int RESULT_PHONE_SILENT = -12;       // the phone stopped answering within the reply limit
constexpr int RESULT_BAD_BOOT_HEX = -13;       // the HEX file: a malformed or undefined record
// the boot-loader HEX file has no end record, stores no boot-loader byte, or loses part of a record
constexpr int RESULT_BOOT_HEX_INCOMPLETE = -14;
constexpr int RESULT_LINE_GONE = -15; // the line is gone: a serial call failed or it hung up
