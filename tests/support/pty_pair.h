#pragma once

// A pseudo-terminal standing in for the cable: its slave is linked as ./COMn in a
// fresh temporary directory that is the current directory while the object lives,
// so the serial layer finds it by the port name, as it would a real port. The test
// plays the phone on the master side.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class pty_pair
{
  public:
    // A new temporary directory becomes the current one, or, with `beside`, the
    // port is linked into the directory of that pair.
    explicit pty_pair(int com_number = 3, const pty_pair* beside = nullptr)
        : port_name_("COM" + std::to_string(com_number)), owns_directory_(beside == nullptr)
    {
        if (owns_directory_) {
            char cwd[4096];
            if (getcwd(cwd, sizeof cwd) == nullptr)
                throw std::runtime_error("getcwd");
            old_cwd_ = cwd;
            char dir_template[] = "/tmp/q7n4_link_XXXXXX";
            if (mkdtemp(dir_template) == nullptr)
                throw std::runtime_error("mkdtemp");
            dir_ = dir_template;
        } else {
            dir_ = beside->dir_;
        }
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("posix_openpt");
        slave_path_ = ptsname(master_);
        link_path_ = dir_ + "/" + port_name_;
        if (symlink(slave_path_.c_str(), link_path_.c_str()) != 0)
            throw std::runtime_error("symlink");
        if (owns_directory_ && chdir(dir_.c_str()) != 0)
            throw std::runtime_error("chdir");
    }
    ~pty_pair()
    {
        close_master();
        unlink(link_path_.c_str());
        if (!owns_directory_)
            return;
        if (chdir(old_cwd_.c_str()) != 0) {
            // nothing left to restore to
        }
        rmdir(dir_.c_str());
    }
    // The directory the ports are linked in (the current one while the pair lives).
    const std::string& directory() const { return dir_; }
    pty_pair(const pty_pair&) = delete;
    pty_pair& operator=(const pty_pair&) = delete;

    const char* port_name() const { return port_name_.c_str(); }
    const std::string& slave_path() const { return slave_path_; }
    int master() const { return master_; }

    // The phone sends.
    void send(const std::vector<uint8_t>& bytes) const
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t put = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (put <= 0)
                throw std::runtime_error("write to master");
            done += static_cast<std::size_t>(put);
        }
    }

    // What the host sent, up to `wanted` bytes or until `timeout_ms` passes.
    std::vector<uint8_t> receive(std::size_t wanted, int timeout_ms) const
    {
        std::vector<uint8_t> got;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (got.size() < wanted) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd watched{master_, POLLIN, 0};
            if (left.count() <= 0 || poll(&watched, 1, static_cast<int>(left.count())) <= 0 ||
                (watched.revents & POLLIN) == 0)
                break;
            uint8_t buffer[4096];
            const std::size_t room = std::min(sizeof buffer, wanted - got.size());
            const ssize_t n = ::read(master_, buffer, room);
            if (n <= 0)
                break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // The slave's line settings, as the far end of the cable sees them.
    termios slave_settings() const
    {
        termios settings{};
        if (tcgetattr(master_, &settings) != 0)
            throw std::runtime_error("tcgetattr on master");
        return settings;
    }
    void set_slave_settings(const termios& settings) const
    {
        if (tcsetattr(master_, TCSANOW, &settings) != 0)
            throw std::runtime_error("tcsetattr on master");
    }

    // The cable is pulled: the slave side is hung up.
    void close_master()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

  private:
    std::string port_name_;
    bool owns_directory_;
    std::string old_cwd_;
    std::string dir_;
    std::string slave_path_;
    std::string link_path_;
    int master_ = -1;
};
