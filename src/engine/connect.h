#pragma once

// Catching the phone's boot ROM, uploading the boot loader and opening the
// loader connection at 921600 baud; then the phone's identity block.

#include <cstdint>

#include "link.h"

constexpr int PROBE_ATTEMPTS = 1500;
// Each probe attempt lasts this period, and the boot ROM's answer may arrive at any
// time within it, so that the user has about 30 s to switch the phone on; tests
// shorten it.
constexpr int DEFAULT_PROBE_PERIOD_US = 20000;
void set_probe_period_us(int microseconds);
// How many probe attempts connect_phone makes before it gives up with -9; 0 makes it
// probe until the phone answers or the port's active flag is cleared (a bench that waits
// for the next phone). PROBE_ATTEMPTS unless a front-end sets it.
constexpr int PROBE_UNTIL_CANCELLED = 0;
void set_probe_attempts(int attempts);

// Called on the connecting thread once the boot ROM has answered a probe, before the
// boot loader goes up (about a second at 115200 baud), so that a front-end can tell a
// phone being connected from a port still waiting for one. nullptr calls nothing.
using boot_rom_answered_fn = void (*)();
void set_boot_rom_answered_callback(boot_rom_answered_fn callback);

int32_t connect_phone(const char* port_name);
// 0, -9, -11, or -15 when the line is gone (the port is closed on every failure).
int32_t probe_boot_rom(port_handle handle, int port_index);
// 0, -12 when the ROM has not taken the boot loader within the reply limit (silent,
// or refusing every upload), or -15 when the line is gone.
int32_t upload_boot_loader(port_handle handle);
// 0, -8, -12 when the boot loader has not answered 0x55 within the reply limit, or -15
// when the line is gone.
int32_t open_loader_connection(const char* port_name, int port_index);

constexpr int IDENTITY_BLOCK_SIZE = 256;
int32_t read_phone_identity(uint8_t* buffer);
