// Puts a USB serial adapter into the device database of a Wine prefix, or takes it out
// again, so that the port listing meets a device as Windows would show it (Wine's own
// database holds no port). The device is a Ports-class node with the adapter's hardware
// id, friendly name, manufacturer, location and the COM name in its PortName.
//
//   fake_port_device add INSTANCE_ID HARDWARE_ID PORT_NAME LOCATION
//   fake_port_device remove INSTANCE_ID

#include <windows.h>

#include <setupapi.h>

#include <cstdio>
#include <string>

namespace
{

// The same class is used to create the node in add() and to build the list that remove() opens the
// node through.
const GUID PORTS_CLASS = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// Device property values are sized in bytes and must include their terminators, and a multi-string
// list ends with a second null. For example, "ABC" is 4 wide characters (8 bytes) as a single
// string and 5 wide characters (10 bytes) as a list.
bool set_text(HDEVINFO set, SP_DEVINFO_DATA& data, DWORD property, const std::wstring& text,
              bool multi)
{
    // Appending L'\0' stores a real character in the string, so size() counts the terminator.
    std::wstring value = text + L'\0';
    if (multi)
        value += L'\0';
    return SetupDiSetDeviceRegistryPropertyW(set, &data, property,
                                             reinterpret_cast<const BYTE*>(value.c_str()),
                                             static_cast<DWORD>(value.size() * sizeof(wchar_t)));
}

// Returns 1 so each failing step can be assigned straight to status. GetLastError is read as an
// argument, before fprintf runs.
int fail(const char* what)
{
    std::fprintf(stderr, "fake_port_device: %s failed (error %lu)\n", what, GetLastError());
    return 1;
}

// Steps run in order: create the node, set its properties, register it, then write PortName in its
// device key. Each step runs only when the previous one succeeded.
int add(const std::wstring& instance, const std::wstring& hardware_id, const std::wstring& port,
        const std::wstring& location)
{
    HDEVINFO set = SetupDiCreateDeviceInfoList(&PORTS_CLASS, nullptr);
    if (set == INVALID_HANDLE_VALUE)
        return fail("SetupDiCreateDeviceInfoList");
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    int status = 0;
    // With flags 0 the instance id is used exactly as given, not generated, so it must be a
    // complete instance id.
    if (!SetupDiCreateDeviceInfoW(set, instance.c_str(), &PORTS_CLASS, nullptr, nullptr, 0, &data))
        status = fail("SetupDiCreateDeviceInfoW");
    else if (!set_text(set, data, SPDRP_HARDWAREID, hardware_id, true) ||
             !set_text(set, data, SPDRP_FRIENDLYNAME,
                       L"Prolific USB-to-Serial Comm Port (" + port + L")", false) ||
             !set_text(set, data, SPDRP_MFG, L"Prolific", false) ||
             !set_text(set, data, SPDRP_LOCATION_INFORMATION, location, false))
        status = fail("SetupDiSetDeviceRegistryPropertyW");
    else if (!SetupDiRegisterDeviceInfo(set, &data, 0, nullptr, nullptr, nullptr))
        status = fail("SetupDiRegisterDeviceInfo");
    // PortName is written only when registration succeeded, because the device key belongs to the
    // registered node.
    if (status == 0) {
        HKEY key =
            SetupDiCreateDevRegKeyW(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
        if (key == INVALID_HANDLE_VALUE)
            return fail("SetupDiCreateDevRegKeyW");
        // The REG_SZ size includes the terminating null.
        const std::wstring value = port + L'\0';
        if (RegSetValueExW(key, L"PortName", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() * sizeof(wchar_t))) != ERROR_SUCCESS)
            status = fail("RegSetValueExW PortName");
        RegCloseKey(key);
    }
    // The info list is released whether the earlier steps succeeded or failed.
    SetupDiDestroyDeviceInfoList(set);
    return status;
}

int remove(const std::wstring& instance)
{
    HDEVINFO set = SetupDiCreateDeviceInfoList(&PORTS_CLASS, nullptr);
    if (set == INVALID_HANDLE_VALUE)
        return fail("SetupDiCreateDeviceInfoList");
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    int status = 0;
    // The node is found by its instance id alone, so remove works on any node that add created,
    // whatever port it was given.
    if (!SetupDiOpenDeviceInfoW(set, instance.c_str(), nullptr, 0, &data))
        status = fail("SetupDiOpenDeviceInfoW");
    else if (!SetupDiRemoveDevice(set, &data))
        status = fail("SetupDiRemoveDevice");
    SetupDiDestroyDeviceInfoList(set);
    return status;
}

} // namespace

// Exit status is 0 on success, 1 when a setup or registry call fails and 2 for a wrong action or
// argument count. The argument count must match exactly.
int wmain(int argc, wchar_t** argv)
{
    const std::wstring action = argc > 1 ? argv[1] : L"";
    if (action == L"add" && argc == 6)
        return add(argv[2], argv[3], argv[4], argv[5]);
    if (action == L"remove" && argc == 3)
        return remove(argv[2]);
    std::fprintf(stderr, "usage: fake_port_device add INSTANCE_ID HARDWARE_ID PORT_NAME LOCATION\n"
                         "       fake_port_device remove INSTANCE_ID\n");
    return 2;
}
