#include "PortCheck.h"

#include <cerrno>

#include "link.h"
#include "port_lock.h"

#ifdef _WIN32
#include <windows.h>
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
