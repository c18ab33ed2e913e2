#include "minimal_ends.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "connect.h"
#include "download.h"
#include "image.h"
#include "link.h"
#include "result_codes.h"

namespace bench
{
namespace
{

// One end of a pty, written and read with nothing in between: poll, read, write.
class raw_end
{
  public:
    explicit raw_end(int fd) : fd_(fd) {}

    bool send(const uint8_t* bytes, std::size_t count)
    {
        return move(count, POLLOUT, [&](std::size_t done) {
            return write(fd_, bytes + done, count - done);
        });
    }
    bool send(uint8_t byte) { return send(&byte, 1); }
    bool take(std::size_t count)
    {
        return move(count, POLLIN, [&](std::size_t done) {
            return read(fd_, buffer_ + done, count - done);
        });
    }
    uint8_t first() const { return buffer_[0]; }

  private:
    // Moves count bytes with `step`, waiting for `ready` whenever the pty has nothing to
    // give or no room to take; false after 10 s without either.
    template <typename Step>
    bool move(std::size_t count, short ready, Step step)
    {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = step(done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            pollfd watched{fd_, ready, 0};
            if (poll(&watched, 1, 10000) <= 0)
                return false;
        }
        return true;
    }

    int fd_;
    uint8_t buffer_[PIECE];
};

// The phone's side of the download with nothing else to do: releases and reads, like the
// far end of the minimal loop. Tells the host's own cost apart from the emulator's.
void play_minimal_phone(int master)
{
    raw_end line(master);
    if (!line.take(2) || !line.send(0x55) || !line.take(1)) // 0x20 0xAA, then 0x77
        return;
    if (!line.send(0xAA) || !line.take(1))
        return;
    for (uint32_t i = 0; i < code_block_count; ++i) {
        if (code_blocks[i].enabled == 0)
            continue;
        if (!line.send(0xAA) || !line.take(4) || !line.send(0x55) || !line.take(4) ||
            !line.send(0xAA) || !line.take(1))
            return;
        if (line.first() != DL_BLOCK_DATA)
            continue;
        for (uint32_t k = 0; k < code_blocks[i].size / PIECE; ++k)
            if (!line.send(0x55) || !line.take(PIECE))
                return;
    }
    if (!line.send(0xAA) || !line.take(4) || !line.send(0x55) || !line.take(4) ||
        !line.send(0xAA) || !line.take(4))
        return;
    const uint8_t reply[3] = {0x55, 0x34, 0x12};
    line.send(reply, 3);
}

uint8_t minimal_host_checksum[4];

} // namespace

// The least a host can do: wait for one byte, write 1024, against a far end that
// releases a piece, then reads it whole.
download_run minimal_loop(const uint8_t* data, std::size_t pieces)
{
    download_run run;
    int master = -1;
    int slave = -1;
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0)
        return run;

    std::thread far_end([master, pieces] {
        std::vector<uint8_t> piece(PIECE);
        const uint8_t release = 0x55;
        for (std::size_t k = 0; k < pieces; ++k) {
            if (write(master, &release, 1) != 1)
                return;
            std::size_t got = 0;
            while (got < PIECE) {
                pollfd watched{master, POLLIN, 0};
                poll(&watched, 1, -1);
                const ssize_t n = read(master, piece.data() + got, PIECE - got);
                if (n <= 0)
                    return;
                got += static_cast<std::size_t>(n);
            }
        }
    });

    const auto started = std::chrono::steady_clock::now();
    const double cpu_started = thread_cpu_seconds();
    const double process_cpu_started = process_cpu_seconds();
    std::size_t k = 0;
    for (; k < pieces; ++k) {
        uint8_t release = 0;
        pollfd watched{slave, POLLIN, 0};
        poll(&watched, 1, -1);
        if (read(slave, &release, 1) != 1)
            break;
        std::size_t put = 0;
        while (put < PIECE) {
            const ssize_t n = write(slave, data + k * PIECE + put, PIECE - put);
            if (n <= 0)
                break;
            put += static_cast<std::size_t>(n);
        }
    }
    far_end.join();
    run.seconds = seconds_since(started);
    run.cpu_seconds = thread_cpu_seconds() - cpu_started;
    run.far_end_cpu_seconds = process_cpu_seconds() - process_cpu_started - run.cpu_seconds;
    run.ok = k == pieces;
    close(slave);
    close(master);
    return run;
}

// The host's side of the download with nothing else to do, over the loader connection:
// no checks, no waits for the output queue, the checksum computed beforehand.
int32_t minimal_host_download()
{
    raw_end line(loader_handle.load());
    const uint8_t zero_word[4] = {0, 0, 0, 0};
    if (!line.take(1) || !line.send(0x00))
        return RESULT_PHONE_SILENT;
    for (uint32_t i = 0; i < code_block_count; ++i) {
        const code_block& block = code_blocks[i];
        if (block.enabled == 0)
            continue;
        uint8_t field[4];
        std::memcpy(field, &block.address, 4);
        if (!line.take(1) || !line.send(field, 4))
            return RESULT_PHONE_SILENT;
        std::memcpy(field, &block.size, 4);
        if (!line.take(1) || !line.send(field, 4) || !line.take(1) || !line.send(DL_BLOCK_DATA))
            return RESULT_PHONE_SILENT;
        for (uint32_t at = 0; at < block.size; at += PIECE)
            if (!line.take(1) || !line.send(normal_code + block.offset + at, PIECE))
                return RESULT_PHONE_SILENT;
    }
    if (!line.take(1) || !line.send(zero_word, 4) || !line.take(1) || !line.send(zero_word, 4) ||
        !line.take(1) || !line.send(minimal_host_checksum, 4) || !line.take(3))
        return RESULT_PHONE_SILENT;
    return RESULT_OK;
}

void prepare_minimal_host_checksum()
{
    std::memset(minimal_host_checksum, 0, 4);
    for (uint32_t i = 0; i < code_block_count; ++i)
        if (code_blocks[i].enabled != 0)
            for (uint32_t p = 0; p < code_blocks[i].size; ++p)
                minimal_host_checksum[p % 4] ^= normal_code[code_blocks[i].offset + p];
}

// Our download of the enabled blocks against minimal_phone; only download_image is timed.
download_run run_download_minimal_phone(const char* port_name, int port_index)
{
    download_run run;
    int master = -1;
    int slave = -1;
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0)
        return run;
    char slave_path[128];
    if (ttyname_r(slave, slave_path, sizeof slave_path) != 0)
        return run;
    unlink(port_name);
    if (symlink(slave_path, port_name) != 0)
        return run;
    std::thread phone([master] { play_minimal_phone(master); });
    port_table[port_index].active.store(1);
    if (open_loader_connection(port_name, port_index) == RESULT_OK) {
        close(slave); // the host holds the port now
        slave = -1;
        const auto started = std::chrono::steady_clock::now();
        const double cpu_started = thread_cpu_seconds();
        const double process_cpu_started = process_cpu_seconds();
        run.ok = download_image() == RESULT_OK;
        run.cpu_seconds = thread_cpu_seconds() - cpu_started;
        run.far_end_cpu_seconds = process_cpu_seconds() - process_cpu_started - run.cpu_seconds;
        run.seconds = seconds_since(started);
        close_connection();
    }
    phone.join();
    if (slave >= 0)
        close(slave);
    close(master);
    unlink(port_name);
    return run;
}

} // namespace bench
