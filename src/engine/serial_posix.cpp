// The serial calls on a POSIX system: termios ports, deadlines on the monotonic
// clock, and poll() for every wait that has an event to wait for.

#include "serial_failure.h"
#include "serial_output_drain.h"
#include "serial_platform.h"
#include "serial_port_name.h"
#include "serial_registry.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

// "COMn" opens the device set for it at start-up, else ./COMn when that name exists
// here (a link to the real device), otherwise the n-th standard serial port.
bool device_path_for(const char* port_name, char* path, std::size_t path_size)
{
    const int number = serial_port_number(port_name);
    if (number == 0)
        return false;
    if (const char* device = serial_port_device(port_name)) {
        const int written = std::snprintf(path, path_size, "%s", device);
        return written > 0 && static_cast<std::size_t>(written) < path_size;
    }
    struct stat link_status {
    };
    char local_name[32];
    std::snprintf(local_name, sizeof local_name, "./COM%d", number);
    int written;
    if (lstat(local_name, &link_status) == 0)
        written = std::snprintf(path, path_size, "%s", local_name);
    else
        written = std::snprintf(path, path_size, "/dev/ttyS%d", number - 1);
    return written > 0 && static_cast<std::size_t>(written) < path_size;
}

bool speed_constant(long baud, speed_t& speed)
{
    switch (baud) {
    case 115200:
        speed = B115200;
        return true;
    case 460800:
        speed = B460800;
        return true;
    case 921600:
        speed = B921600;
        return true;
    default:
        return false;
    }
}

timespec time_left(serial_deadline deadline)
{
    const auto left = deadline - serial_clock::now();
    if (left <= serial_clock::duration::zero())
        return timespec{0, 0};
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return timespec{static_cast<time_t>(nanoseconds / 1000000000),
                    static_cast<long>(nanoseconds % 1000000000)};
}

bool bytes_waiting(port_handle handle, int& count)
{
    return ioctl(handle, FIONREAD, &count) == 0;
}

bool line_hung_up(port_handle handle)
{
    pollfd watched{static_cast<int>(handle), 0, 0};
    const timespec now{0, 0};
    return ppoll(&watched, 1, &now, nullptr) > 0 &&
           (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Sleeps until `events` are possible on the port, the deadline passes or the
// line goes away. Retries on signals; a hung-up line ends the wait at once.
serial_wait_result wait_for(port_handle handle, short events, serial_deadline deadline)
{
    for (;;) {
        pollfd watched{static_cast<int>(handle), events, 0};
        const timespec timeout = time_left(deadline);
        const int ready = ppoll(&watched, 1, &timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return serial_wait_result::hung_up;
        }
        if (ready == 0) {
            if (serial_clock::now() >= deadline)
                return serial_wait_result::timed_out;
            continue; // woke a little early
        }
        if ((watched.revents & POLLNVAL) != 0)
            return serial_wait_result::hung_up;
        if ((watched.revents & (POLLHUP | POLLERR)) != 0) {
            // Bytes that arrived before the hang-up can still be read.
            int waiting = 0;
            if ((events & POLLIN) != 0 && bytes_waiting(handle, waiting) && waiting > 0)
                return serial_wait_result::ready;
            return serial_wait_result::hung_up;
        }
        return serial_wait_result::ready;
    }
}

void sleep_for_us(long microseconds)
{
    timespec pause{0, microseconds * 1000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

} // namespace

port_handle serial_open(const char* port_name, int owner)
{
    char path[MAX_DEVICE_PATH];
    if (!device_path_for(port_name, path, sizeof path))
        return NO_PORT_HANDLE;
    // The system guards the port (flock below): the same device may be reached by
    // two names, ./COMn and /dev/ttyS<n-1>.
    const int slot = registry_reserve(nullptr, owner);
    if (slot == NO_REGISTRY_SLOT)
        return NO_PORT_HANDLE;
    const int handle = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The lock belongs to this open file description, so a second open of the
    // port fails here even within this process, and even for root, whom
    // TIOCEXCL does not stop.
    const char* failed_call = nullptr;
    if (handle < 0)
        failed_call = "open";
    else if (!isatty(handle))
        failed_call = "isatty";
    else if (flock(handle, LOCK_EX | LOCK_NB) != 0)
        failed_call = "flock";
    if (failed_call != nullptr) {
        serial_note_failure(failed_call, errno);
        if (handle >= 0)
            close(handle);
        registry_cancel(slot);
        return NO_PORT_HANDLE;
    }
    registry_attach(slot, handle);
    ioctl(handle, TIOCEXCL);
    return handle;
}

std::string serial_device_path(const char* port_name)
{
    char path[MAX_DEVICE_PATH];
    return device_path_for(port_name, path, sizeof path) ? std::string(path) : std::string();
}

bool serial_is_open(port_handle handle, int owner)
{
    return registry_is_open(handle, owner);
}

bool serial_configure(port_handle handle, long baud)
{
    speed_t speed;
    termios settings{};
    if (!speed_constant(baud, speed) || tcgetattr(handle, &settings) != 0)
        return false;
    // Every byte value travels unchanged: no echo, no line editing, no
    // translation and no XON/XOFF or hardware flow control.
    cfmakeraw(&settings);
    settings.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IUCLC);
    settings.c_cflag &= ~(CSIZE | CSTOPB | PARENB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    int applied;
    while ((applied = tcsetattr(handle, TCSANOW, &settings)) != 0 && errno == EINTR) {
    }
    // tcsetattr succeeds when any part of the change took, so read back what the
    // driver made of it: a wrong speed would only show up as garbage later.
    termios actual{};
    if (applied != 0 || tcgetattr(handle, &actual) != 0 || cfgetospeed(&actual) != speed ||
        cfgetispeed(&actual) != speed || (actual.c_cflag & CSIZE) != CS8 ||
        (actual.c_lflag & ICANON) != 0)
        return false;
    // The phone must not see DTR or RTS; pseudo-terminals refuse the request.
    const int modem_lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(handle, TIOCMBIC, &modem_lines);
    return true;
}

void serial_set_timeouts(port_handle handle, const serial_timeouts& timeouts)
{
    registry_set_timeouts(handle, timeouts);
}

serial_timeouts serial_get_timeouts(port_handle handle)
{
    return registry_get_timeouts(handle);
}

namespace
{

// Moves count bytes with `step` (one non-blocking read or write), waiting for `ready`
// whenever the line has nothing to give or no room to take, until the deadline.
template <typename Step>
serial_transfer transfer(port_handle handle, std::size_t count, short ready,
                         serial_deadline deadline, Step step)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t moved = step(done);
        if (moved > 0) {
            done += static_cast<std::size_t>(moved);
            continue;
        }
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return {false, done};
        // Nothing waiting or no room (a raw line reads 0 then, a hung-up one always does).
        switch (wait_for(handle, ready, deadline)) {
        case serial_wait_result::ready:
            break;
        case serial_wait_result::timed_out:
            return {true, done};
        case serial_wait_result::hung_up:
            return {false, done};
        }
    }
    return {true, done};
}

} // namespace

serial_transfer serial_read(port_handle handle, uint8_t* buffer, std::size_t count,
                            serial_deadline deadline)
{
    return transfer(handle, count, POLLIN, deadline,
                    [&](std::size_t done) { return read(handle, buffer + done, count - done); });
}

serial_transfer serial_write(port_handle handle, const uint8_t* bytes, std::size_t count,
                             serial_deadline deadline)
{
    return transfer(handle, count, POLLOUT, deadline,
                    [&](std::size_t done) { return write(handle, bytes + done, count - done); });
}

serial_wait_result serial_wait_input(port_handle handle, serial_deadline deadline)
{
    int waiting = 0;
    if (!bytes_waiting(handle, waiting))
        return serial_wait_result::hung_up;
    while (waiting == 0) {
        const serial_wait_result woken = wait_for(handle, POLLIN, deadline);
        if (woken != serial_wait_result::ready)
            return woken;
        if (!bytes_waiting(handle, waiting))
            return serial_wait_result::hung_up;
        if (waiting == 0)
            sleep_for_us(1000); // readable without a byte counted: never spin on it
    }
    return serial_wait_result::ready;
}

serial_wait_result serial_wait_output_drained(port_handle handle, serial_deadline deadline)
{
    return wait_output_queue_empty(deadline, [handle] {
        int unsent = 0;
        if (ioctl(handle, TIOCOUTQ, &unsent) != 0)
            return output_queue_state::line_gone;
        if (unsent == 0)
            return output_queue_state::empty;
        // Bytes that can no longer leave never will: a hung-up line ends the wait.
        return line_hung_up(handle) ? output_queue_state::line_gone
                                    : output_queue_state::holding_bytes;
    });
}

bool serial_discard_input(port_handle handle)
{
    return tcflush(handle, TCIFLUSH) == 0;
}

void serial_close(port_handle handle)
{
    registry_close(handle, [](port_handle open_handle) {
        const int descriptor = static_cast<int>(open_handle);
        // Exclusive mode stays on the terminal while anyone else holds it open (the
        // far end of a pseudo-terminal does): give it back so the port can be reopened.
        ioctl(descriptor, TIOCNXCL);
        close(descriptor);
    });
}

std::string serial_failure_name(const serial_failure& failure)
{
    if (const char* name = strerrorname_np(failure.code))
        return name;
    return "error " + std::to_string(failure.code);
}

std::string serial_failure_text(const serial_failure& failure)
{
    char words[256];
    // The GNU strerror_r returns its words, which need not be in `words`.
    return strerror_r(failure.code, words, sizeof words);
}
