#include "PortDevice.h"

#include <windows.h>

#include "port_lock.h"
#include "serial_platform.h"
#include "wide_text_win32.h"

namespace
{

// "COM4" of "\\.\COM4"; the name itself when it has no such prefix.
std::wstring namespaceName(const std::string& device)
{
    const std::string prefix = "\\\\.\\";
    const std::string name =
        device.compare(0, prefix.size(), prefix) == 0 ? device.substr(prefix.size()) : device;
    return wideFromUtf8(name);
}

// A port the namespace does not list can still be there: Wine maps its ports by a link
// in the prefix, which it enters into no namespace. It is not opened to find out (a
// phone's far end takes an open and close for an attempt): the attributes of its device
// are refused one way when it is there ("invalid parameter") and another when it is not
// ("no such file", or under Wine "bad device type").
bool answersAsDevice(const std::wstring& name)
{
    const std::wstring path = L"\\\\.\\" + name;
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
           error != ERROR_BAD_DEV_TYPE && error != ERROR_INVALID_NAME;
}

} // namespace

bool isDevicePath(const std::string&)
{
    return false;
}

std::string deviceOpened(const char* portName)
{
    return serial_device_path(portName); // \\.\COM4
}

// The device namespace, as the system's own tools see a port (\\.\COM4 is no file a
// file check can find).
bool devicePresent(const std::string& device)
{
    const std::wstring name = namespaceName(device);
    if (name.empty())
        return false;
    wchar_t target[MAX_PATH];
    return QueryDosDeviceW(name.c_str(), target, MAX_PATH) != 0 || answersAsDevice(name);
}

// The holder of the port's lock, as its program noted it (Windows itself does not say
// who holds a COM port): "1234 (q7n4-flash.exe)".
std::string portHolder(const std::string&)
{
    const long pid = port_lock_holder();
    if (pid <= 0)
        return {};
    std::string described = std::to_string(pid);
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr)
        return described;
    wchar_t path[MAX_PATH];
    DWORD length = MAX_PATH;
    if (QueryFullProcessImageNameW(process, 0, path, &length) != 0) {
        const std::wstring image(path, length);
        described += " (" + utf8FromWide(image.substr(image.find_last_of(L"\\/") + 1)) + ")";
    }
    CloseHandle(process);
    return described;
}
