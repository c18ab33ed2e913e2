#pragma once

// A phone whose every byte the test writes by hand, for exchanges the emulator does not
// play (a final reply that comes apart, pieces released but never taken). It owns a
// pseudo-terminal whose slave is linked as COMn in the working directory and runs the
// test's script on its own thread.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class scripted_phone
{
  public:
    using clock = std::chrono::steady_clock;

    // The script's view of the line. Every wait ends after `patience`.
    class line
    {
      public:
        line(int master, int slave) : master_(master), slave_(slave) {}
        ~line() { let_go_of_slave(); }
        line(const line&) = delete;
        line& operator=(const line&) = delete;

        bool send(std::initializer_list<uint8_t> bytes)
        {
            return send(std::vector<uint8_t>(bytes));
        }
        bool send(const std::vector<uint8_t>& bytes)
        {
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t put = ::write(master_, bytes.data() + done, bytes.size() - done);
                if (put > 0)
                    done += static_cast<std::size_t>(put);
                else if (!wait(POLLOUT))
                    return false;
            }
            return true;
        }

        // The next `count` bytes from the host, or fewer when it stops sending.
        std::vector<uint8_t> take(std::size_t count)
        {
            std::vector<uint8_t> got(count);
            std::size_t done = 0;
            while (done < count) {
                const ssize_t n = ::read(master_, got.data() + done, count - done);
                if (n > 0) {
                    done += static_cast<std::size_t>(n);
                    let_go_of_slave();
                } else if (!wait(POLLIN))
                    break;
            }
            got.resize(done);
            return got;
        }

        // Returns once the host has closed the port (or after `patience`), without
        // reading anything more from the line.
        bool wait_host_closed()
        {
            pollfd watched{master_, 0, 0};
            return ::poll(&watched, 1, patience_ms) > 0 && (watched.revents & POLLHUP) != 0;
        }

        // The cable is pulled: the host's end hangs up.
        void hang_up()
        {
            if (master_ >= 0)
                ::close(master_);
            master_ = -1;
        }
        int master() const { return master_; }

      private:
        // The host has spoken, so it holds the port: from now on a hang-up of the
        // host is seen on the master.
        void let_go_of_slave()
        {
            if (slave_ >= 0)
                ::close(slave_);
            slave_ = -1;
        }
        bool wait(short events)
        {
            pollfd watched{master_, events, 0};
            return ::poll(&watched, 1, patience_ms) > 0 && (watched.revents & events) != 0;
        }
        static constexpr int patience_ms = 10000;
        int master_;
        int slave_;
    };

    scripted_phone(const std::string& link_name, std::function<void(line&)> script)
    {
        int slave = -1;
        termios raw{};
        cfmakeraw(&raw);
        if (::openpty(&master_, &slave, nullptr, &raw, nullptr) != 0)
            return;
        char slave_path[128];
        if (::ttyname_r(slave, slave_path, sizeof slave_path) != 0 ||
            ::symlink(slave_path, link_name.c_str()) != 0) {
            ::close(slave);
            return;
        }
        // Until the host has opened the port, the slave stays open here: the master
        // would otherwise report a hang-up. The script speaks only after the host has,
        // so the host has set the line up by then.
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        ready_ = true;
        worker_ = std::thread([this, script, slave] {
            line phone_line(master_, slave);
            script(phone_line);
            if (phone_line.master() < 0)
                master_ = -1;
            done_.store(true);
        });
    }
    ~scripted_phone()
    {
        if (worker_.joinable())
            worker_.join();
        if (master_ >= 0)
            ::close(master_);
    }
    scripted_phone(const scripted_phone&) = delete;
    scripted_phone& operator=(const scripted_phone&) = delete;

    bool ready() const { return ready_; }

  private:
    int master_ = -1;
    bool ready_ = false;
    std::atomic<bool> done_{false};
    std::thread worker_;
};
