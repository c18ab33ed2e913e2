#pragma once

// A small scripted host for the phone emulator's tests: it opens the COMn link with raw
// POSIX calls, sets the line, and plays the host's side of the exchange byte for byte.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace emulator_host
{

constexpr int host_timeout_ms = 10000;
constexpr int host_hung_up = -2;
constexpr int host_timed_out = -1;

class line
{
  public:
    line() = default;
    ~line() { close(); }
    line(const line&) = delete;
    line& operator=(const line&) = delete;

    // raw = false leaves the settings as the port had them.
    bool open(const std::string& path, speed_t speed, bool raw = true)
    {
        close();
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            return false;
        return !raw || configure(speed);
    }
    // Raw 8N1 at `speed`, as the host's serial layer sets the line.
    bool configure(speed_t speed)
    {
        termios settings{};
        if (::tcgetattr(fd_, &settings) != 0)
            return false;
        ::cfmakeraw(&settings);
        settings.c_cflag &= ~(CSTOPB | CRTSCTS);
        settings.c_cflag |= CLOCAL | CREAD;
        settings.c_iflag &= ~(IXOFF | IXANY);
        ::cfsetspeed(&settings, speed);
        return ::tcsetattr(fd_, TCSANOW, &settings) == 0;
    }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }

    bool send(const uint8_t* bytes, size_t count)
    {
        size_t done = 0;
        while (done < count) {
            const ssize_t written = ::write(fd_, bytes + done, count - done);
            if (written > 0) {
                done += size_t(written);
                continue;
            }
            if (written < 0 && errno == EAGAIN) {
                pollfd out{fd_, POLLOUT, 0};
                if (::poll(&out, 1, host_timeout_ms) <= 0 || (out.revents & (POLLHUP | POLLERR)))
                    return false;
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            return false;
        }
        return true;
    }
    bool send(std::initializer_list<uint8_t> bytes) { return send(bytes.begin(), bytes.size()); }
    bool send_word(uint32_t word)
    {
        const uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                                  uint8_t(word >> 24)};
        return send(bytes, 4);
    }

    // The next byte, host_timed_out, or host_hung_up when the far end is gone.
    int read_byte(int timeout_ms = host_timeout_ms)
    {
        uint8_t byte = 0;
        const int result = read_some(&byte, 1, timeout_ms);
        return result == 1 ? byte : result;
    }
    bool read_exact(uint8_t* into, size_t count, int timeout_ms = host_timeout_ms)
    {
        size_t done = 0;
        while (done < count) {
            const int result = read_some(into + done, count - done, timeout_ms);
            if (result <= 0)
                return false;
            done += size_t(result);
        }
        return true;
    }
    bool expect(uint8_t byte, int timeout_ms = host_timeout_ms)
    {
        return read_byte(timeout_ms) == byte;
    }
    void discard_input() { ::tcflush(fd_, TCIFLUSH); }

  private:
    int read_some(uint8_t* into, size_t count, int timeout_ms)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const ssize_t got = ::read(fd_, into, count);
            if (got > 0)
                return int(got);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                return host_hung_up;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return host_timed_out;
            pollfd in{fd_, POLLIN, 0};
            ::poll(&in, 1, int(left.count()));
        }
    }
    int fd_ = -1;
};

// One block of a download, as the host sends it.
struct block {
    uint32_t address;
    std::vector<uint8_t> data;
};

inline uint8_t fill_status(const std::vector<uint8_t>& data)
{
    bool all_ff = true, all_zero = true;
    for (uint8_t byte : data) {
        all_ff = all_ff && byte == 0xFF;
        all_zero = all_zero && byte == 0x00;
    }
    return all_zero ? 3 : all_ff ? 2 : 1;
}

inline std::array<uint8_t, 4> image_checksum(const std::vector<block>& blocks)
{
    std::array<uint8_t, 4> checksum{};
    for (const block& each : blocks)
        for (size_t p = 0; p < each.data.size(); ++p)
            checksum[p % 4] ^= each.data[p];
    return checksum;
}

inline std::vector<uint8_t> pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = uint8_t(state >> 24);
    }
    return bytes;
}

// Probes with "AT" until the boot ROM answers 0xB0; the number of probes, or 0. The
// window for the answer is wide, so that a loaded machine does not make it miss.
inline int probe(line& host, int attempts = 1500)
{
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        host.discard_input();
        if (!host.send({0x41, 0x54}))
            return 0;
        if (host.read_byte(100) == 0xB0)
            return attempt;
    }
    return 0;
}

// 0x30 0x00 0x20, the boot loader, its XOR (or `check` when given); the ROM's answer.
inline int upload(line& host, const std::vector<uint8_t>& boot_code, int check = -1)
{
    uint8_t sum = 0;
    for (uint8_t byte : boot_code)
        sum ^= byte;
    const uint8_t check_byte = check >= 0 ? uint8_t(check) : sum;
    // A second probe answer that came late is not the answer to this upload.
    host.discard_input();
    if (!host.send({0x30, 0x00, 0x20}) || !host.send(boot_code.data(), boot_code.size()) ||
        !host.send(&check_byte, 1))
        return host_hung_up;
    return host.read_byte();
}

// 0x20, then 0xAA until 0x55 comes, then 0x77; how many 0xAA it took, or 0.
inline int synchronise(line& host, int tries = 20)
{
    if (!host.send({0x20}))
        return 0;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        if (!host.send({0xAA}))
            return 0;
        if (host.read_byte() == 0x55)
            return host.send({0x77}) ? attempt : 0;
    }
    return 0;
}

inline bool identify(line& host, std::array<uint8_t, 256>& identity)
{
    return host.expect(0xAA) && host.send({0x66}) && host.read_exact(identity.data(), 256) &&
           host.send({0x55});
}

// The boot ROM stage and the reopen at 921600 up to an acknowledged identity.
inline bool connect(line& host, const std::string& path, const std::vector<uint8_t>& boot_code,
                    std::array<uint8_t, 256>& identity, int pause_ms = 20)
{
    if (!host.open(path, B115200) || probe(host) == 0 || upload(host, boot_code) != 0xB1)
        return false;
    host.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    return host.open(path, B921600) && synchronise(host) > 0 && identify(host, identity);
}

// The handshake of one block header with its fill status; false at the first wrong byte.
inline bool send_header(line& host, uint32_t address, uint32_t size, uint8_t status)
{
    return host.expect(0xAA) && host.send_word(address) && host.expect(0x55) &&
           host.send_word(size) && host.expect(0xAA) && host.send(&status, 1);
}

inline bool send_block(line& host, const block& each)
{
    const uint8_t status = fill_status(each.data);
    if (!send_header(host, each.address, uint32_t(each.data.size()), status))
        return false;
    if (status != 1)
        return true;
    for (size_t offset = 0; offset < each.data.size(); offset += 1024)
        if (!host.expect(0x55) || !host.send(each.data.data() + offset, 1024))
            return false;
    return true;
}

// The download after the identity: ready byte, blocks, end marker, checksum; the reply
// bytes the phone sent (normally 0x55 and the value), read until `reply_length` came.
inline std::vector<uint8_t> download(line& host, const std::vector<block>& blocks,
                                     size_t reply_length = 3)
{
    std::vector<uint8_t> reply;
    if (!host.expect(0xAA) || !host.send({0x00}))
        return reply;
    for (const block& each : blocks)
        if (!send_block(host, each))
            return reply;
    const std::array<uint8_t, 4> checksum = image_checksum(blocks);
    if (!host.expect(0xAA) || !host.send_word(0) || !host.expect(0x55) || !host.send_word(0) ||
        !host.expect(0xAA) || !host.send(checksum.data(), checksum.size()))
        return reply;
    reply.resize(reply_length);
    if (!host.read_exact(reply.data(), reply_length))
        reply.clear();
    return reply;
}

// A fresh directory under $TMPDIR for the COMn link, removed with everything in it.
class temporary_directory
{
  public:
    temporary_directory()
    {
        const char* base = ::getenv("TMPDIR");
        std::string pattern_text =
            std::string(base != nullptr ? base : "/tmp") + "/q7n4-phone-XXXXXX";
        std::vector<char> name(pattern_text.begin(), pattern_text.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) != nullptr)
            path_ = name.data();
    }
    ~temporary_directory()
    {
        if (path_.empty())
            return;
        const std::string command = "rm -rf '" + path_ + "'";
        if (std::system(command.c_str()) != 0)
            return;
    }
    temporary_directory(const temporary_directory&) = delete;
    temporary_directory& operator=(const temporary_directory&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

} // namespace emulator_host
