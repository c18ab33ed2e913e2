// A named object per port: while one of this project's programs holds "Local\q7n4-COM4",
// another finds it already there and leaves the port alone.

#include "port_lock.h"

#include <windows.h>

#include <cwctype>
#include <mutex>

#include "serial_failure.h"
#include "serial_platform.h"

namespace
{

std::mutex lock_state;
HANDLE held = nullptr;
std::wstring held_name;

// "\\.\COM4" -> L"Local\q7n4-COM4": the device's last name, upper-case.
std::wstring object_name_of(const std::string& device)
{
    const std::size_t cut = device.find_last_of("\\/");
    std::wstring name = L"Local\\q7n4-";
    for (char c : device.substr(cut == std::string::npos ? 0 : cut + 1))
        name += static_cast<wchar_t>(std::towupper(static_cast<unsigned char>(c)));
    return name;
}

void release_held()
{
    if (held != nullptr)
        CloseHandle(held);
    held = nullptr;
    held_name.clear();
}

} // namespace

bool port_lock_take(const char* port_name)
{
    std::lock_guard<std::mutex> hold(lock_state);
    const std::string device = serial_device_path(port_name);
    if (device.empty())
        return true;
    const std::wstring name = object_name_of(device);
    if (held != nullptr && name == held_name)
        return true;
    release_held();
    const HANDLE object = CreateMutexW(nullptr, FALSE, name.c_str());
    const DWORD error = GetLastError();
    if (object == nullptr)
        return true; // no object to be had: the exclusive open alone guards
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(object);
        serial_note_failure("lock", static_cast<int>(ERROR_ALREADY_EXISTS));
        return false;
    }
    held = object;
    held_name = name;
    return true;
}

void port_lock_release()
{
    std::lock_guard<std::mutex> hold(lock_state);
    release_held();
}

long port_lock_holder()
{
    return 0; // the object does not say who made it
}

void set_port_lock_directory(const std::string&) {}
