#pragma once

// The serial layer under the phone protocol: the per-port table, the loader
// connection and the read, write and wait primitives the protocol is written in.
//
// Values that two threads touch (all atomic); everything else is written once at
// start-up, before any worker exists, and only read afterwards:
//
//   value                          written by                     read by
//   port_entry::active             worker (connect sets it),      worker (each probe
//                                  GUI thread (Exit clears it)    attempt, each block)
//   port_entry::progress_callback  worker (before the download)   worker
//   port_entry::handle             worker (open_port)             worker
//   loader_handle, loader_port     worker (connect, download's    worker, GUI thread
//                                  failure), GUI thread (Exit)    (close_connection)
//   download_in_progress           worker (download_image)        GUI thread (Exit)
//   final_reply_value              worker (download_image)        front-end (its report)

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "serial_platform.h"

// Observer of the connect and download on a port; the values are in progress_values.h.
using progress_callback_fn = void (*)(int32_t value);

struct port_entry {
    std::atomic<progress_callback_fn> progress_callback{nullptr};
    std::atomic<uint8_t> active{0}; // cleared from the main thread to cancel
    std::atomic<port_handle> handle{NO_PORT_HANDLE};
};

constexpr int PORT_TABLE_SIZE = 10;
constexpr int NO_PORT_INDEX = 255;
extern port_entry port_table[PORT_TABLE_SIZE];

// The loader connection, open from a successful connect until close_connection.
extern std::atomic<port_handle> loader_handle;
extern std::atomic<int32_t> loader_port;

constexpr std::size_t TRANSFER_BUFFER_SIZE = 1024;
extern uint8_t tx_buf[TRANSFER_BUFFER_SIZE];
extern uint8_t rx_buf[TRANSFER_BUFFER_SIZE];

// ROM line: 115200 baud, reads take at most 1 ms per byte.
// loader line: 921600 baud, reads and writes take at most 1 ms per byte + 30 ms.
enum class line_profile { rom_line, loader_line };

int port_index(const char* name); // 1..9, or NO_PORT_INDEX
// The entry of a port index, or null for one that no port name gives (NO_PORT_INDEX;
// entry 0 belongs to no name either).
port_entry* port_entry_at(int index);
port_handle open_port(const char* name, line_profile profile);
// Opens the port ahead of the attempt, so that a front-end learns whether it can be used
// before the user is asked to switch the phone on; the attempt's next open_port of that
// port takes this handle instead of opening again (a phone sees one open). False when it
// cannot be opened: the serial failure note says why.
bool open_port_ahead(const char* name);
// False once the port's device is gone (an adapter unplugged while the port is closed).
bool port_present(const char* name);
bool check_result(int platform_result);

struct transfer_result {
    bool ok;           // the platform reported no failure
    std::size_t count; // bytes actually transferred
};
transfer_result plain_write(port_handle handle, const uint8_t* bytes, std::size_t count);
transfer_result plain_read(port_handle handle, uint8_t* buffer, std::size_t count);
std::size_t write_all(port_handle handle, const uint8_t* bytes, std::size_t count);
std::size_t read_once(port_handle handle, uint8_t* buffer, std::size_t count);
void discard_input(port_handle handle);
void close_port(port_handle handle);

// Every wait for the phone ends after the reply limit (60 s unless a test sets it)
// instead of waiting forever; a hang-up ends it at once.
constexpr int DEFAULT_REPLY_LIMIT_MS = 60000;
void set_reply_limit_ms(int milliseconds);
int reply_limit_ms();

// True once a call on the port has failed or found the line hung up (a pulled cable):
// every wait above then ends at once, and the protocol ends the attempt.
bool line_gone(port_handle handle);
// What a wait for the phone that brought nothing means: RESULT_LINE_GONE when the
// line is gone, else RESULT_PHONE_SILENT (the phone said nothing within the limit).
int32_t silence_result(port_handle handle);

bool wait_rx_data(port_handle handle); // false: nothing arrived within the limit
serial_wait_result wait_rx_data_until(port_handle handle, serial_deadline deadline);
// Reads up to `count` bytes, waiting for them until `deadline` at the latest.
std::size_t read_once_until(port_handle handle, uint8_t* buffer, std::size_t count,
                            serial_deadline deadline);
enum class expect_outcome { matched, other_byte, silent };
expect_outcome expect_byte(port_handle handle, uint8_t expected);
bool read_exact(port_handle handle, uint8_t* buffer, std::size_t count); // false: limit
bool wait_tx_empty(port_handle handle);                                  // false: limit
