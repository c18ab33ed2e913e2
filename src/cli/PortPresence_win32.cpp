#include "PortPresence.h"

#include <windows.h>

#include "WideText.h"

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

bool portDevicePresent(const std::string& device)
{
    const std::wstring name = namespaceName(device);
    if (name.empty())
        return false;
    wchar_t target[MAX_PATH];
    return QueryDosDeviceW(name.c_str(), target, MAX_PATH) != 0 || answersAsDevice(name);
}
