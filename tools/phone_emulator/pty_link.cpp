#include "pty_link.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "line_check.h"

namespace
{

constexpr size_t read_buffer_size = 64 * 1024;
// The watch on the slave wakes the wait for the host's open; this is only the safety net
// should a wake-up be missed.
constexpr int open_recheck_ms = 50;
// How far ahead of a reply's moment the phone stops sleeping and watches the clock: more
// than a wake-up from ppoll takes late on a busy machine.
constexpr std::chrono::microseconds spin_margin{300};

bool stop_requested(const pollfd& stop)
{
    return (stop.revents & POLLIN) != 0;
}

bool master_hung_up(int master)
{
    pollfd probe{master, 0, 0};
    return ::poll(&probe, 1, 0) == 1 && (probe.revents & POLLHUP);
}

} // namespace

pty_link::pty_link(int stop_fd, bool behind_adapter)
    : stop_fd_(stop_fd), behind_adapter_(behind_adapter), buffer_(read_buffer_size)
{
}

pty_link::~pty_link()
{
    close_master();
    if (notify_fd_ >= 0)
        ::close(notify_fd_);
}

bool pty_link::create(const std::string& link_path, std::string& error)
{
    close_master();
    link_path_ = link_path;
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        close_master();
        return false;
    }
    slave_path_ = name;
    if (notify_fd_ < 0)
        notify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify_fd_ >= 0)
        watch_ = ::inotify_add_watch(notify_fd_, slave_path_.c_str(), IN_OPEN | IN_CLOSE);

    // Opening and closing the slave once puts the master in its "no one has the port"
    // state (POLLHUP), the same as after every close by the host.
    leave_line_fresh();
    forget_notifications();
    host_open_ = false;
    closed_at_ = clock::now();
    drop_buffered();

    const std::string temporary = link_path_ + ".new";
    ::unlink(temporary.c_str());
    if (::symlink(slave_path_.c_str(), temporary.c_str()) != 0 ||
        ::rename(temporary.c_str(), link_path_.c_str()) != 0) {
        error = "cannot link " + link_path_ + " to " + slave_path_ + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        close_master();
        return false;
    }
    return true;
}

void pty_link::hang_up()
{
    close_master();
    if (host_open_)
        host_gone();
}

void pty_link::host_gone()
{
    host_open_ = false;
    closed_at_ = clock::now();
    drop_buffered();
    if (on_host_change)
        on_host_change(false);
}

void pty_link::drop_buffered()
{
    consumed_ += buffer_end_ - buffer_start_;
    buffer_start_ = buffer_end_ = 0;
}

void pty_link::close_master()
{
    remove_link();
    if (watch_ >= 0)
        ::inotify_rm_watch(notify_fd_, watch_);
    watch_ = -1;
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
    drop_buffered();
}

void pty_link::remove_link()
{
    if (link_path_.empty() || slave_path_.empty())
        return;
    char target[128];
    const ssize_t length = ::readlink(link_path_.c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, static_cast<size_t>(length)) == slave_path_)
        ::unlink(link_path_.c_str());
}

void pty_link::leave_line_fresh()
{
    // A real port loses what was on the wire when its owner closes it: drop the replies the
    // host did not read, clear its exclusive-use mark (a pseudo-terminal keeps it across
    // closes), and leave the line as a fresh, cooked terminal for the next open (behind an
    // adapter: the adapter's own fresh line, raw, which it then sets from the host's).
    const int slave = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The replies are dropped while the host's raw line still holds: a reply that the
    // kernel has not yet handed to the line would otherwise meet the fresh line's echo
    // (and its stripping to 7 bits), and come back to the phone as a byte from the next
    // host (0xAA as 0x2A).
    if (slave >= 0)
        ::tcflush(slave, TCIFLUSH);
    const int target = slave >= 0 ? slave : master_;
    termios line{};
    if (::tcgetattr(target, &line) == 0) {
        const termios fresh = behind_adapter_ ? adapter_line(line) : cooked_line(line);
        ::tcsetattr(target, TCSANOW, &fresh);
    }
    if (slave >= 0) {
        ::ioctl(slave, TIOCNXCL);
        ::close(slave);
    }
}

link_status pty_link::wait_host_open()
{
    pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {notify_fd_, POLLIN, 0}};
    while (!host_open_) {
        if (master_ < 0) {
            // Hung up and not linked again: nothing to wait for but the stop.
            if (::poll(fds, 1, -1) > 0 && stop_requested(fds[0]))
                return link_status::stopped;
            continue;
        }
        if (!master_hung_up(master_)) {
            // This open's own event may still be on its way: it is counted when it comes.
            host_open_ = true;
            count_notifications();
            close_seen_ = reopen_seen_ = false;
            drop_buffered();
            if (on_host_change)
                on_host_change(true);
            break;
        }
        const int ready = ::poll(fds, notify_fd_ >= 0 ? 2 : 1, open_recheck_ms);
        if (ready > 0 && stop_requested(fds[0]))
            return link_status::stopped;
        if (ready > 0 && (fds[1].revents & POLLIN))
            count_notifications();
    }
    return link_status::ok;
}

void pty_link::forget_notifications()
{
    // Only called while no one has the port: the host's close is announced before the
    // master hangs up, so it is among the events dropped here, and ours are too.
    alignas(inotify_event) char events[4096];
    while (notify_fd_ >= 0 && ::read(notify_fd_, events, sizeof events) > 0) {
    }
    open_count_ = 0;
    close_seen_ = reopen_seen_ = false;
}

void pty_link::count_notifications()
{
    alignas(inotify_event) char events[4096];
    ssize_t length;
    while (notify_fd_ >= 0 && (length = ::read(notify_fd_, events, sizeof events)) > 0) {
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->wd == watch_ && (event->mask & IN_OPEN)) {
                ++open_count_;
                reopen_seen_ = reopen_seen_ || close_seen_;
            }
            if (event->wd == watch_ && (event->mask & IN_CLOSE) && --open_count_ <= 0)
                close_seen_ = true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

pty_link::wait_result pty_link::wait_master(short events)
{
    pollfd fds[3] = {{stop_fd_, POLLIN, 0}, {master_, events, 0}, {notify_fd_, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, notify_fd_ >= 0 ? 3 : 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready > 0 && stop_requested(fds[0]))
            return wait_result::stopped;
        if (ready > 0 && (fds[2].revents & POLLIN))
            count_notifications();
        return wait_result::ready;
    }
}

void pty_link::host_has_closed()
{
    // A host that is back already has set its own line; leave it alone.
    if (master_hung_up(master_))
        leave_line_fresh();
    forget_notifications();
    host_gone();
}

link_status pty_link::read_some(uint8_t* into, size_t capacity, size_t& got, bool wait_first)
{
    got = 0;
    if (!host_open_ || master_ < 0)
        return link_status::host_closed;
    // The watch's events come before any byte the host writes after them: a wait counts
    // them, and so does a read that does not wait.
    if (wait_first) {
        if (wait_master(POLLIN) == wait_result::stopped)
            return link_status::stopped;
    } else {
        count_notifications();
    }
    for (;;) {
        // The close is announced before the port is released, so a close alone may still
        // find the master not hung up: only an open after it proves the port was closed and
        // opened again before POLLHUP could be seen. The close ends what the host was
        // doing; what comes now belongs to the new open, with its own settings.
        if (reopen_seen_) {
            close_seen_ = reopen_seen_ = false;
            host_gone();
            return link_status::host_closed;
        }
        const ssize_t count = ::read(master_, into, capacity);
        if (count > 0) {
            got = static_cast<size_t>(count);
            if (on_received)
                on_received(got, clock::now());
            return link_status::ok;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN) {
            if (wait_master(POLLIN) == wait_result::stopped)
                return link_status::stopped;
            continue;
        }
        // EIO: the host has closed the slave and everything it wrote has been read.
        host_has_closed();
        return link_status::host_closed;
    }
}

link_status pty_link::read_byte(uint8_t& byte)
{
    if (buffer_start_ == buffer_end_) {
        size_t got = 0;
        const link_status status = read_some(buffer_.data(), buffer_.size(), got);
        if (status != link_status::ok)
            return status;
        buffer_start_ = 0;
        buffer_end_ = got;
    }
    byte = buffer_[buffer_start_++];
    ++consumed_;
    return link_status::ok;
}

link_status pty_link::read_exact(uint8_t* destination, size_t count, bool reply_first)
{
    const size_t buffered = std::min(count, buffer_end_ - buffer_start_);
    std::memcpy(destination, buffer_.data() + buffer_start_, buffered);
    buffer_start_ += buffered;
    consumed_ += buffered;
    size_t done = buffered;
    // The rest straight into the destination, never past the count: what follows belongs
    // to the next step of the exchange.
    while (done < count) {
        size_t got = 0;
        const bool nothing_yet = reply_first && done == 0;
        const link_status status = read_some(destination + done, count - done, got, nothing_yet);
        if (status != link_status::ok)
            return status;
        done += got;
        consumed_ += got;
    }
    return link_status::ok;
}

link_status pty_link::write_all(const uint8_t* bytes, size_t count)
{
    size_t done = 0;
    while (done < count) {
        if (!host_open_ || master_ < 0)
            return link_status::host_closed;
        const ssize_t written = ::write(master_, bytes + done, count - done);
        if (written > 0) {
            done += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN) {
            // The host is not reading; wait for room, or for its close.
            if (wait_master(POLLOUT) == wait_result::stopped)
                return link_status::stopped;
            if (master_hung_up(master_)) {
                uint8_t discard[256];
                size_t got = 0;
                while (read_some(discard, sizeof discard, got) == link_status::ok)
                    consumed_ += got;
                return link_status::host_closed;
            }
            continue;
        }
        return link_status::host_closed;
    }
    return link_status::ok;
}

link_status pty_link::sleep_until(clock::time_point when)
{
    // A paced reply must leave when the wire would deliver it, not a scheduler tick later:
    // sleep to just before the moment, then watch the clock for the rest. The phone's thread
    // spends that margin on the CPU so that the host's timing is not blurred by ours.
    // Meanwhile the host may send on (a probe while the answer to the last is still in the
    // cable): its bytes are taken as they come, so that their replies are timed from then.
    bool listening = host_open_ && master_ >= 0;
    for (;;) {
        const auto now = clock::now();
        if (now >= when)
            return link_status::ok;
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(when - now);
        if (left <= spin_margin) {
            while (clock::now() < when) {
            }
            return link_status::ok;
        }
        const auto nap = left - spin_margin;
        timespec timeout{static_cast<time_t>(nap.count() / 1000000000),
                         static_cast<long>(nap.count() % 1000000000)};
        pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {listening ? master_ : -1, POLLIN, 0}};
        if (::ppoll(fds, 2, &timeout, nullptr) <= 0)
            continue;
        if (stop_requested(fds[0]))
            return link_status::stopped;
        if (fds[1].revents & POLLIN)
            listening = take_early_input();
        else if (fds[1].revents != 0)
            listening = false; // hung up: the next read finds out the rest
    }
}

bool pty_link::take_early_input()
{
    // A close (or a close and a new open) is for the reads to handle: what comes after it
    // belongs to another open.
    count_notifications();
    if (close_seen_ || reopen_seen_)
        return false;
    if (buffer_start_ == buffer_end_) {
        buffer_start_ = buffer_end_ = 0;
    } else if (buffer_end_ == buffer_.size()) {
        std::memmove(buffer_.data(), buffer_.data() + buffer_start_, buffer_end_ - buffer_start_);
        buffer_end_ -= buffer_start_;
        buffer_start_ = 0;
    }
    if (buffer_end_ == buffer_.size())
        return false; // full: the rest waits in the line
    for (;;) {
        const ssize_t count =
            ::read(master_, buffer_.data() + buffer_end_, buffer_.size() - buffer_end_);
        if (count > 0) {
            buffer_end_ += static_cast<size_t>(count);
            if (on_received)
                on_received(static_cast<size_t>(count), clock::now());
            return true;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // Nothing after all (EAGAIN), or the host has closed (EIO): the reads handle that.
        return count < 0 && errno == EAGAIN;
    }
}

void pty_link::unread_byte()
{
    if (buffer_start_ > 0) {
        --buffer_start_;
        --consumed_;
    }
}

size_t pty_link::pending_input() const
{
    int waiting = 0;
    if (master_ < 0 || ::ioctl(master_, FIONREAD, &waiting) != 0)
        waiting = 0;
    return buffer_end_ - buffer_start_ + size_t(waiting);
}

bool pty_link::line_settings(termios& line) const
{
    return master_ >= 0 && ::tcgetattr(master_, &line) == 0;
}
