#include "PortCheck.h"

#include <cerrno>
#include <fstream>
#include <vector>

#include "link.h"
#include "port_lock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

PortProblem claimPort(const char* portName)
{
    serial_forget_failure();
    if (!port_lock_take(portName)) {
        // Held by another program, or (Windows) no named object to be had: its reason.
        const PortProblem problem = portProblemOf(serial_last_failure());
        return problem == PortProblem::none ? PortProblem::inUse : problem;
    }
    if (!open_port_ahead(portName)) {
        port_lock_release(); // there will be no attempt
        const PortProblem problem = portProblemOf(serial_last_failure());
        return problem == PortProblem::none ? PortProblem::unusable : problem;
    }
    return PortProblem::none;
}

PortProblem portProblemOf(const serial_failure& failure)
{
    if (failure.call == nullptr)
        return PortProblem::none;
    const std::string call = failure.call;
    if (call == "lock")
        return PortProblem::inUse;
#ifdef _WIN32
    if (call == "GetCommState")
        return PortProblem::notSerialPort;
    if (call == "CreateMutexExW") // the port's named object: the system's reason says why
        return PortProblem::unusable;
    switch (failure.code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return PortProblem::noSuchDevice;
    case ERROR_ACCESS_DENIED: // a COM port opened elsewhere refuses every other open
    case ERROR_SHARING_VIOLATION:
        return PortProblem::inUse;
    default:
        return PortProblem::unusable;
    }
#else
    if (call == "isatty")
        return PortProblem::notSerialPort;
    switch (failure.code) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return PortProblem::noSuchDevice;
    case EACCES:
    case EPERM:
    case EROFS:
        return PortProblem::permissionDenied;
    case EBUSY:
    case EWOULDBLOCK:
        return PortProblem::inUse;
    default:
        return PortProblem::unusable;
    }
#endif
}

#ifdef _WIN32
std::string portHolder(const std::string&)
{
    return {}; // Windows does not say who holds a COM port
}
#else
namespace
{

std::string processName(long pid)
{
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
    if (realpath(device.c_str(), resolved) == nullptr)
        return found;
    const std::string target = resolved;
    DIR* processes = opendir("/proc");
    if (processes == nullptr)
        return found;
    while (const dirent* entry = readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == static_cast<long>(getpid()))
            continue;
        const std::string folder = "/proc/" + std::string(entry->d_name) + "/fd";
        DIR* files = opendir(folder.c_str());
        if (files == nullptr)
            continue;
        while (const dirent* file = readdir(files)) {
            char link[PATH_MAX];
            const std::string path = folder + "/" + file->d_name;
            const ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
            if (length > 0 && target.compare(0, std::string::npos, link, length) == 0) {
                found.push_back(pid);
                break;
            }
        }
        closedir(files);
    }
    closedir(processes);
    return found;
}

} // namespace

std::string portHolder(const std::string& device)
{
    if (const long owner = port_lock_holder(); owner > 0)
        return described(owner);
    std::string holders;
    for (const long pid : processesWithOpen(device))
        holders += (holders.empty() ? "" : ", ") + described(pid);
    return holders;
}
#endif
