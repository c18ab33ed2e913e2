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
#ifdef __linux__
#include <linux/serial.h>
#endif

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

// The line is gone: keep the call that found it so and the system's code, and mark the
// port so that the protocol ends at once.
void note_line_gone(port_handle handle, const char* call, int code)
{
    serial_note_failure(call, code);
    registry_mark_line_gone(handle);
}

// The line reported a hang-up without a failed call. Ask it once more for the system's
// words: a pseudo-terminal whose far end went away fails a read with EIO; a USB-serial
// driver whose adapter was pulled reads end of file and fails its ioctls with EIO.
void note_hang_up(port_handle handle)
{
    uint8_t byte = 0;
    errno = 0;
    const ssize_t got = read(static_cast<int>(handle), &byte, 1);
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        note_line_gone(handle, "read", errno);
        return;
    }
    termios settings{};
    if (tcgetattr(static_cast<int>(handle), &settings) != 0) {
        note_line_gone(handle, "tcgetattr", errno);
        return;
    }
    note_line_gone(handle, "poll", ENODEV); // a hang-up and nothing more said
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
            note_line_gone(handle, "poll", errno);
            return serial_wait_result::hung_up;
        }
        if (ready == 0) {
            if (serial_clock::now() >= deadline)
                return serial_wait_result::timed_out;
            continue; // woke a little early
        }
        if ((watched.revents & POLLNVAL) != 0) {
            note_line_gone(handle, "poll", EBADF);
            return serial_wait_result::hung_up;
        }
        if ((watched.revents & (POLLHUP | POLLERR)) != 0) {
            // Bytes that arrived before the hang-up can still be read.
            int waiting = 0;
            if ((events & POLLIN) != 0 && bytes_waiting(handle, waiting) && waiting > 0)
                return serial_wait_result::ready;
            note_hang_up(handle);
            return serial_wait_result::hung_up;
        }
        return serial_wait_result::ready;
    }
}

// A USB-serial adapter holds a short reply back until its latency timer runs out (FTDI:
// 16 ms by default), which doubles the time of a download paced by one-byte replies.
// Asked for low latency, ftdi_sio sets the timer to 1 ms. Drivers without the setting
// and pseudo-terminals refuse the request; the port then works as it is.
void ask_for_low_latency(int descriptor)
{
#ifdef __linux__
    serial_struct serial{};
    if (ioctl(descriptor, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY) != 0)
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(descriptor, TIOCSSERIAL, &serial);
#else
    (void)descriptor;
#endif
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
    ask_for_low_latency(handle);
    return handle;
}

std::string serial_device_path(const char* port_name)
{
    char path[MAX_DEVICE_PATH];
    return device_path_for(port_name, path, sizeof path) ? std::string(path) : std::string();
}

bool serial_port_present(const char* port_name)
{
    char path[MAX_DEVICE_PATH];
    struct stat device {
    };
    if (!device_path_for(port_name, path, sizeof path) || stat(path, &device) == 0)
        return true;
    serial_note_failure("stat", errno);
    return false;
}

bool serial_is_open(port_handle handle, int owner)
{
    return registry_is_open(handle, owner);
}

bool serial_configure(port_handle handle, long baud)
{
    speed_t speed;
    termios settings{};
    if (!speed_constant(baud, speed))
        return false;
    if (tcgetattr(handle, &settings) != 0) {
        serial_note_failure("tcgetattr", errno);
        return false;
    }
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
    if (applied != 0) {
        serial_note_failure("tcsetattr", errno);
        return false;
    }
    // tcsetattr succeeds when any part of the change took, so read back what the
    // driver made of it: a wrong speed would only show up as garbage later.
    termios actual{};
    if (tcgetattr(handle, &actual) != 0 || cfgetospeed(&actual) != speed ||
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
                         serial_deadline deadline, const char* call, Step step)
{
    std::size_t done = 0;
    bool woken = false; // the line said it was ready for this step
    while (done < count) {
        const ssize_t moved = step(done);
        if (moved > 0) {
            done += static_cast<std::size_t>(moved);
            woken = false;
            continue;
        }
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            note_line_gone(handle, call, errno);
            return {false, done};
        }
        // Ready, yet nothing moved: a raw line reads 0 only when nothing is there, so
        // this is end of file, which a driver whose adapter was pulled gives forever.
        if (woken) {
            note_hang_up(handle);
            return {false, done};
        }
        // Nothing waiting or no room (a raw line reads 0 then, a hung-up one always does).
        switch (wait_for(handle, ready, deadline)) {
        case serial_wait_result::ready:
            woken = true;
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
    return transfer(handle, count, POLLIN, deadline, "read",
                    [&](std::size_t done) { return read(handle, buffer + done, count - done); });
}

serial_transfer serial_write(port_handle handle, const uint8_t* bytes, std::size_t count,
                             serial_deadline deadline)
{
    return transfer(handle, count, POLLOUT, deadline, "write",
                    [&](std::size_t done) { return write(handle, bytes + done, count - done); });
}

serial_wait_result serial_wait_input(port_handle handle, serial_deadline deadline)
{
    int waiting = 0;
    if (!bytes_waiting(handle, waiting)) {
        note_line_gone(handle, "ioctl FIONREAD", errno);
        return serial_wait_result::hung_up;
    }
    while (waiting == 0) {
        const serial_wait_result woken = wait_for(handle, POLLIN, deadline);
        if (woken != serial_wait_result::ready)
            return woken;
        if (!bytes_waiting(handle, waiting)) {
            note_line_gone(handle, "ioctl FIONREAD", errno);
            return serial_wait_result::hung_up;
        }
        if (waiting == 0)
            sleep_for_us(1000); // readable without a byte counted: never spin on it
    }
    return serial_wait_result::ready;
}

serial_wait_result serial_wait_output_drained(port_handle handle, serial_deadline deadline)
{
    return wait_output_queue_empty(deadline, [handle] {
        int unsent = 0;
        if (ioctl(handle, TIOCOUTQ, &unsent) != 0) {
            note_line_gone(handle, "ioctl TIOCOUTQ", errno);
            return output_queue_state::line_gone;
        }
        if (unsent == 0)
            return output_queue_state::empty;
        // Bytes that can no longer leave never will: a hung-up line ends the wait.
        if (line_hung_up(handle)) {
            note_hang_up(handle);
            return output_queue_state::line_gone;
        }
        return output_queue_state::holding_bytes;
    });
}

bool serial_discard_input(port_handle handle)
{
    if (tcflush(handle, TCIFLUSH) == 0)
        return true;
    note_line_gone(handle, "tcflush", errno);
    return false;
}

bool serial_line_gone(port_handle handle)
{
    return registry_line_gone(handle);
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
