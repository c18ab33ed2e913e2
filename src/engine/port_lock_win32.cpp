// A named object per port: while one of this project's programs holds "Global\q7n4-COM4",
// another, in any session of the machine, finds it already there and leaves the port
// alone. Where the system refuses a machine-wide name, "Local\" keeps at least the
// programs of this session apart, and the user is told. An object that cannot be made
// at all ends the attempt: the port counts as taken, never as free.
//
// Beside it, "q7n4-COM4-holder", a small shared section, holds the holder's process id,
// so that the other program can say who has the port: machine-wide where the system lets
// a program make one (that takes a privilege a user's program often lacks), else in the
// session.

#include "port_lock.h"
#include "port_lock_win32_object.h"

#include <sddl.h>
#include <windows.h>

#include <atomic>
#include <cwctype>
#include <mutex>

#include "serial_failure.h"
#include "serial_platform.h"

namespace
{

std::mutex lock_state;
HANDLE held = nullptr;
HANDLE held_holder_note = nullptr;
std::wstring held_name;
long last_holder = 0;
port_lock_reach held_reach = port_lock_reach::whole_attempt;
port_lock_reach last_reach = port_lock_reach::whole_attempt;

// Every user may open the object just to see that it is there (SYNCHRONIZE); without
// this a program of another user would be denied access and could not tell "taken"
// from "refused".
HANDLE make_with_system(const wchar_t* name, DWORD& error)
{
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100000;;;WD)", SDDL_REVISION_1, &descriptor,
            nullptr))
        attributes.lpSecurityDescriptor = descriptor;
    const HANDLE object = CreateMutexExW(&attributes, name, 0, SYNCHRONIZE);
    error = GetLastError();
    if (descriptor != nullptr)
        LocalFree(descriptor);
    return object;
}

std::atomic<named_object_maker> make_object{make_with_system};

// "\\.\COM4" -> L"q7n4-COM4": the device's last name, upper-case.
std::wstring object_name_of(const std::string& device)
{
    const std::size_t cut = device.find_last_of("\\/");
    std::wstring name = L"q7n4-";
    for (char c : device.substr(cut == std::string::npos ? 0 : cut + 1))
        name += static_cast<wchar_t>(std::towupper(static_cast<unsigned char>(c)));
    return name;
}

const wchar_t* const NAMESPACES[] = {L"Global\\", L"Local\\"};

std::wstring holder_note_name(const wchar_t* space, const std::wstring& object_name)
{
    return space + object_name + L"-holder";
}

// This process's id where the others look for it; without it they only know that the
// port is taken.
HANDLE note_this_holder(const std::wstring& object_name)
{
    for (const wchar_t* space : NAMESPACES) {
        const HANDLE section =
            CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD),
                               holder_note_name(space, object_name).c_str());
        if (section == nullptr)
            continue;
        if (void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
            *static_cast<volatile DWORD*>(view) = GetCurrentProcessId();
            UnmapViewOfFile(view);
        }
        return section;
    }
    return nullptr;
}

// The process id the holder of `object_name` noted; 0 when there is none to read.
long noted_holder(const std::wstring& object_name)
{
    for (const wchar_t* space : NAMESPACES) {
        const HANDLE section =
            OpenFileMappingW(FILE_MAP_READ, FALSE, holder_note_name(space, object_name).c_str());
        if (section == nullptr)
            continue;
        long holder = 0;
        if (const void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
            holder = static_cast<long>(*static_cast<const volatile DWORD*>(view));
            UnmapViewOfFile(view);
        }
        CloseHandle(section);
        return holder;
    }
    return 0;
}

void release_held()
{
    if (held_holder_note != nullptr)
        CloseHandle(held_holder_note);
    held_holder_note = nullptr;
    if (held != nullptr)
        CloseHandle(held);
    held = nullptr;
    held_name.clear();
}

} // namespace

void set_named_object_maker(named_object_maker maker)
{
    make_object.store(maker != nullptr ? maker : make_with_system);
}

bool port_lock_take(const char* port_name)
{
    std::lock_guard<std::mutex> hold(lock_state);
    last_reach = port_lock_reach::whole_attempt;
    const std::string device = serial_device_path(port_name);
    if (device.empty())
        return true;
    const std::wstring name = object_name_of(device);
    if (held != nullptr && name == held_name) {
        last_reach = held_reach;
        return true;
    }
    release_held();
    DWORD error = 0;
    last_holder = 0;
    const named_object_maker make = make_object.load();
    HANDLE object = make((L"Global\\" + name).c_str(), error);
    if (object == nullptr && error == ERROR_ACCESS_DENIED) {
        last_reach = port_lock_reach::this_session_only;
        object = make((L"Local\\" + name).c_str(), error);
    }
    if (object == nullptr) {
        serial_note_failure("CreateMutexExW", static_cast<int>(error));
        return false;
    }
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(object);
        last_holder = noted_holder(name);
        serial_note_failure("lock", static_cast<int>(ERROR_ALREADY_EXISTS));
        return false;
    }
    held = object;
    held_holder_note = note_this_holder(name);
    held_name = name;
    held_reach = last_reach;
    return true;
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

void set_port_lock_directory(const std::string&) {}
