// The serial lock-file convention: /run/lock/LCK..ttyUSB0 holds the owner's PID as ten
// ASCII digits, right-aligned, and a newline.
//
// The file appears whole or not at all: it is written under a name of this process's
// own and then linked into place, which fails while any other file is there. A file
// whose owner is dead is replaced under that file's flock, after checking that the name
// still leads to the very file found stale: of several programs that find it stale at
// once, the first replaces it and the others then find the new owner alive. Nobody
// removes a file but its owner.

#include "port_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "serial_failure.h"
#include "serial_platform.h"

namespace
{

std::mutex lock_state; // the attempt's thread takes, a cancel may release
std::string lock_directory = "/run/lock";
std::string held_file; // empty: no lock file of ours
ino_t held_inode = 0;  // the file of ours that held_file names
long last_holder = 0;
port_lock_reach last_reach = port_lock_reach::whole_attempt;

// A file that another program has just created holds no PID for a moment: it counts
// as held for this long before an empty file is taken for a leftover.
constexpr std::time_t EMPTY_FILE_GRACE_S = 2;
// Another program replaces a stale file under its flock within microseconds; one that
// keeps the flock longer is not one of ours, and the port counts as taken.
constexpr auto STALE_FILE_FLOCK_LIMIT = std::chrono::seconds(2);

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

// The PID written in an open lock file; 0 when it holds none.
long pid_in(int descriptor)
{
    char text[32] = {};
    const ssize_t got = pread(descriptor, text, sizeof text - 1, 0);
    if (got <= 0)
        return 0;
    text[got] = '\0';
    return std::strtol(text, nullptr, 10);
}

bool process_alive(long pid)
{
    return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

bool recently_made(const struct stat& status)
{
    return std::time(nullptr) - status.st_mtime < EMPTY_FILE_GRACE_S;
}

// True when `file` still names the file open as `descriptor`.
bool names_open_file(const std::string& file, int descriptor)
{
    struct stat named {
    }, opened{};
    return stat(file.c_str(), &named) == 0 && fstat(descriptor, &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

bool flock_within_limit(int descriptor)
{
    const auto limit = std::chrono::steady_clock::now() + STALE_FILE_FLOCK_LIMIT;
    while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A file of this process's own in the lock folder, holding our PID, ready to be put in
// place: its path on success, empty when the folder takes no file. Hidden, and not named
// LCK..: no other program takes it for a lock.
std::string write_own_file(const std::string& lock_name, ino_t& inode)
{
    const std::string own = lock_directory + "/.q7n4-" + std::to_string(getpid()) + "-" + lock_name;
    const int descriptor = open(own.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return {};
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
    struct stat status {
    };
    const bool written = write(descriptor, text, static_cast<std::size_t>(length)) == length &&
                         fstat(descriptor, &status) == 0;
    close(descriptor);
    if (!written) {
        unlink(own.c_str()); // a full lock folder
        return {};
    }
    inode = status.st_ino;
    return own;
}

enum class take { taken, held_by_other, vanished, no_folder };

// The lock file is there: ours already, another's, or stale and replaced by `own`.
take take_existing(const std::string& file, const std::string& own)
{
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return errno == ENOENT ? take::vanished : take::no_folder;
    take result = take::held_by_other;
    if (!flock_within_limit(descriptor)) {
        last_holder = pid_in(descriptor);
    } else if (!names_open_file(file, descriptor)) {
        result = take::vanished; // replaced or released meanwhile: look again
    } else {
        struct stat status {
        };
        fstat(descriptor, &status);
        const long owner = pid_in(descriptor);
        if (owner == static_cast<long>(getpid())) {
            // Left by an attempt of ours that ended without release: ours again.
            result = rename(own.c_str(), file.c_str()) == 0 ? take::taken : take::no_folder;
        } else if (process_alive(owner) || (owner <= 0 && recently_made(status))) {
            last_holder = owner > 0 ? owner : 0;
        } else if (rename(own.c_str(), file.c_str()) == 0) {
            result = take::taken; // the stale file is gone with its flock
        } else {
            result = take::no_folder; // a folder where we may not replace another's file
        }
    }
    close(descriptor);
    return result;
}

void release_held()
{
    if (held_file.empty())
        return;
    // Only our own file: the name may lead to another program's by now.
    const int descriptor = open(held_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0) {
        struct stat status {
        };
        if (flock_within_limit(descriptor) && names_open_file(held_file, descriptor) &&
            fstat(descriptor, &status) == 0 && status.st_ino == held_inode &&
            pid_in(descriptor) == static_cast<long>(getpid()))
            unlink(held_file.c_str());
        close(descriptor);
    }
    held_file.clear();
    held_inode = 0;
}

bool guarded_only_while_open()
{
    last_reach = port_lock_reach::only_while_open;
    return true;
}

} // namespace

bool port_lock_take(const char* port_name)
{
    std::lock_guard<std::mutex> hold(lock_state);
    last_holder = 0;
    last_reach = port_lock_reach::whole_attempt;
    const std::string device = serial_device_path(port_name);
    if (device.empty())
        return true; // no device to guard: the open fails and says so
    const std::string lock_name = lock_name_of(device);
    const std::string file = lock_directory + "/" + lock_name;
    if (file == held_file)
        return true;
    release_held();
    ino_t own_inode = 0;
    const std::string own = write_own_file(lock_name, own_inode);
    if (own.empty())
        return guarded_only_while_open(); // no lock folder, or not ours to write
    take result = take::vanished;
    for (int tries = 0; tries < 3 && result == take::vanished; ++tries) {
        if (link(own.c_str(), file.c_str()) == 0)
            result = take::taken;
        else if (errno != EEXIST)
            result = take::no_folder;
        else
            result = take_existing(file, own);
    }
    unlink(own.c_str()); // after a rename, already gone
    switch (result) {
    case take::taken:
        held_file = file;
        held_inode = own_inode;
        return true;
    case take::no_folder:
        return guarded_only_while_open();
    case take::held_by_other:
    case take::vanished:
        break;
    }
    serial_note_failure("lock", EBUSY);
    return false;
}

void port_lock_release()
{
    std::lock_guard<std::mutex> hold(lock_state);
    release_held();
}

port_lock_reach port_lock_last_reach()
{
    std::lock_guard<std::mutex> hold(lock_state);
    return last_reach;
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
