/*
 * Resolves port names to absolute device paths and tells whether a device exists now. For a busy
 * port it names the holder: the lock file's owner when there is one, otherwise every other process
 * that has the device open, found by scanning /proc. Each pid found is shown with its command
 * name, read from /proc/<pid>/comm.
 */
#include "PortDevice.h"

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "port_lock.h"
#include "serial_platform.h"

namespace
{

std::string processName(long pid)
{
    // A process that has gone or cannot be read leaves the name empty, and described() then gives
    // the pid alone, as "1234".
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string described(long pid)
{
    const std::string name = processName(pid);
    return std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
}

// The other processes with the device open, from their /proc/<pid>/fd links; only the
// processes this user may look into are seen.
std::vector<long> processesWithOpen(const std::string& device)
{
    std::vector<long> found;
    char resolved[PATH_MAX];
    // The fd links hold resolved paths, so the device is resolved too; a /dev/serial/by-id link
    // then matches its tty. A device that cannot be resolved yields no holders.
    if (realpath(device.c_str(), resolved) == nullptr)
        return found;
    const std::string target = resolved;
    DIR* processes = opendir("/proc");
    if (processes == nullptr)
        return found;
    while (const dirent* entry = readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only all-digit entries are processes; "self" and other names fail the end check. This
        // program's own pid is left out.
        if (pid <= 0 || *end != '\0' || pid == static_cast<long>(getpid()))
            continue;
        const std::string folder = "/proc/" + std::string(entry->d_name) + "/fd";
        DIR* files = opendir(folder.c_str());
        if (files == nullptr)
            continue;
        while (const dirent* file = readdir(files)) {
            char link[PATH_MAX];
            const std::string path = folder + "/" + file->d_name;
            // readlink writes no NUL; `length` bounds the compare, which needs the whole link to
            // equal `target`.
            const ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
            if (length > 0 && target.compare(0, std::string::npos, link, length) == 0) {
                found.push_back(pid);
                // One matching descriptor is enough for this process.
                break;
            }
        }
        closedir(files);
    }
    closedir(processes);
    return found;
}

} // namespace

bool isDevicePath(const std::string& port)
{
    // Any slash marks a path: "/dev/ttyUSB0" or "./ttyS0" do, a bare "ttyUSB0" does not.
    return port.find('/') != std::string::npos;
}

std::string deviceOpened(const char* portName)
{
    std::error_code failure;
    // On failure absolute() gives an empty path, so the result is empty and devicePresent()
    // reports it absent.
    return std::filesystem::absolute(serial_device_path(portName), failure)
        .lexically_normal()
        .string();
}

bool devicePresent(const std::string& device)
{
    std::error_code failure;
    return !device.empty() && std::filesystem::exists(device, failure);
}

std::string portHolder(const std::string& device)
{
    // The lock owner wins; /proc is scanned only when no positive owner is found.
    if (const long owner = port_lock_holder(); owner > 0)
        return described(owner);
    std::string holders;
    for (const long pid : processesWithOpen(device))
        holders += (holders.empty() ? "" : ", ") + described(pid);
    return holders;
}
