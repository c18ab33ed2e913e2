#pragma once

// The phone's end of the cable: a pseudo-terminal whose slave is linked as COMn. The host
// opens and closes the slave like a COM port; on Linux the master sees POLLHUP while no
// slave descriptor is open, which tells when the host has let go of the port. A watch on
// the slave wakes the phone when the host opens it again.

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class link_status { ok, host_closed, stopped };

class pty_link
{
  public:
    using clock = std::chrono::steady_clock;

    // stop_fd: readable when the phone is to stop; every wait ends then. behind_adapter:
    // the slave is held by a USB-serial adapter, whose fresh line is raw, not cooked.
    explicit pty_link(int stop_fd, bool behind_adapter = false);
    ~pty_link();
    pty_link(const pty_link&) = delete;
    pty_link& operator=(const pty_link&) = delete;

    // A new pseudo-terminal, its line cooked, linked as link_path (an existing link is
    // replaced at once, never missing in between).
    bool create(const std::string& link_path, std::string& error);
    // The cable is pulled: the master is closed (the host's end hangs up) and the link
    // removed.
    void hang_up();
    bool alive() const { return master_ >= 0; }

    bool host_open() const { return host_open_; }
    link_status wait_host_open();
    // Reads return host_closed once the host has closed the port and every byte it wrote
    // before has been read.
    link_status read_byte(uint8_t& byte);
    // reply_first: the bytes are the host's answer to what the phone has just sent, so
    // they cannot be there yet; waiting at once saves a read that would find nothing.
    link_status read_exact(uint8_t* destination, size_t count, bool reply_first = false);
    link_status write_all(const uint8_t* bytes, size_t count);
    // Sleeps until `when`; what the host sends meanwhile is taken off the line as it
    // comes (told to on_received then), so that its arrival is known to the moment.
    link_status sleep_until(clock::time_point when);
    // Bytes received and not read yet.
    size_t pending_input() const;
    // The byte read last goes back to the line, for the next read (it belongs to a stage
    // the phone has not entered yet).
    void unread_byte();
    // The host's bytes read, or dropped at a close, since the link was made: byte number
    // consumed() - 1 is the one read last.
    uint64_t consumed() const { return consumed_; }

    // The slave's settings as the host left them.
    bool line_settings(termios& line) const;
    clock::time_point closed_at() const { return closed_at_; }

    // Told on the phone's thread: the host opened (true) or closed (false) the port.
    std::function<void(bool)> on_host_change;
    // Told after each read from the line: how many bytes, and when.
    std::function<void(size_t, clock::time_point)> on_received;

  private:
    enum class wait_result { ready, stopped };
    wait_result wait_master(short events);
    // While sleeping: false once nothing more can be taken early (the host has closed).
    bool take_early_input();
    void drop_buffered();
    link_status read_some(uint8_t* into, size_t capacity, size_t& got, bool wait_first = false);
    void host_has_closed();
    // The host's open has ended, however it was seen: from now on the port waits for the next.
    void host_gone();
    void forget_notifications();
    void count_notifications();
    void leave_line_fresh();
    void remove_link();
    void close_master();

    int stop_fd_;
    bool behind_adapter_;
    int master_ = -1;
    int notify_fd_ = -1;
    int watch_ = -1;
    std::string slave_path_;
    std::string link_path_;
    bool host_open_ = false;
    // From the watch's events since the port was last seen closed: the host's open
    // descriptors, whether its last one was closed, and whether one was opened after that.
    int open_count_ = 0;
    bool close_seen_ = false;
    bool reopen_seen_ = false;
    clock::time_point closed_at_{};
    std::vector<uint8_t> buffer_;
    size_t buffer_start_ = 0;
    size_t buffer_end_ = 0;
    uint64_t consumed_ = 0;
};
