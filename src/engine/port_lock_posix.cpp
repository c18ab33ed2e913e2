// The serial lock-file convention: /run/lock/LCK..ttyUSB0 holds the owner's PID as ten
// ASCII digits, right-aligned, and a newline.

#include "port_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "serial_failure.h"
#include "serial_platform.h"

namespace
{

std::mutex lock_state; // the attempt's thread takes, a cancel may release
std::string lock_directory = "/run/lock";
std::string held_file; // empty: no lock file of ours
long last_holder = 0;

// A file that another program has just created holds no PID for a moment: it counts
// as held for this long before an empty file is taken for a leftover.
constexpr std::time_t EMPTY_FILE_GRACE_S = 2;

// "/dev/ttyUSB0" -> "ttyUSB0", "/dev/pts/3" -> "pts_3": the device's own node, links
// (./COM4, /dev/serial/by-id/...) followed, so that every name of it meets one file.
std::string lock_name_of(const std::string& device)
{
    char resolved[PATH_MAX];
    std::string path = realpath(device.c_str(), resolved) != nullptr ? resolved : device;
    const std::string dev = "/dev/";
    if (path.compare(0, dev.size(), dev) == 0)
        path.erase(0, dev.size());
    else if (const std::size_t slash = path.rfind('/'); slash != std::string::npos)
        path.erase(0, slash + 1);
    for (char& c : path)
        if (c == '/')
            c = '_';
    return "LCK.." + path;
}

// The PID written in the file; 0 when it holds none.
long pid_in(const std::string& file)
{
    std::FILE* in = std::fopen(file.c_str(), "r");
    if (in == nullptr)
        return 0;
    char text[32] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, in);
    std::fclose(in);
    text[got] = '\0';
    return std::strtol(text, nullptr, 10);
}

bool process_alive(long pid)
{
    return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

bool recently_made(const std::string& file)
{
    struct stat status {
    };
    return stat(file.c_str(), &status) == 0 &&
           std::time(nullptr) - status.st_mtime < EMPTY_FILE_GRACE_S;
}

bool write_own_pid(int descriptor)
{
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
    return write(descriptor, text, static_cast<std::size_t>(length)) == length;
}

void release_held()
{
    if (held_file.empty())
        return;
    // Only our own file: a program that found ours stale may have put its own there.
    if (pid_in(held_file) == static_cast<long>(getpid()))
        unlink(held_file.c_str());
    held_file.clear();
}

} // namespace

bool port_lock_take(const char* port_name)
{
    std::lock_guard<std::mutex> hold(lock_state);
    last_holder = 0;
    const std::string device = serial_device_path(port_name);
    if (device.empty())
        return true; // no device to guard: the open fails and says so
    const std::string file = lock_directory + "/" + lock_name_of(device);
    if (file == held_file)
        return true;
    release_held();
    const long own_pid = static_cast<long>(getpid());
    for (int tries = 0; tries < 3; ++tries) {
        const int descriptor = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (descriptor >= 0) {
            const bool written = write_own_pid(descriptor);
            close(descriptor);
            if (!written) {
                unlink(file.c_str()); // a full lock folder: the flock alone guards
                return true;
            }
            held_file = file;
            return true;
        }
        if (errno != EEXIST)
            return true; // no lock folder, or not ours to write: the flock alone guards
        const long owner = pid_in(file);
        if (owner == own_pid) {
            held_file = file; // left by an attempt of ours that ended without release
            return true;
        }
        if (process_alive(owner) || (owner <= 0 && recently_made(file))) {
            last_holder = owner > 0 ? owner : 0;
            serial_note_failure("lock", EBUSY);
            return false;
        }
        unlink(file.c_str()); // its owner is gone
    }
    serial_note_failure("lock", EBUSY);
    return false;
}

void port_lock_release()
{
    std::lock_guard<std::mutex> hold(lock_state);
    release_held();
}

long port_lock_holder()
{
    std::lock_guard<std::mutex> hold(lock_state);
    return last_holder;
}

void set_port_lock_directory(const std::string& directory)
{
    std::lock_guard<std::mutex> hold(lock_state);
    lock_directory = directory;
}
