// The COM ports of a Windows machine: first the device database (SetupAPI), which knows
// what is behind each port; then the device namespace, for ports that have a name but
// no entry there (a driver that registers none; every port Wine maps).

#include "PortListing.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "windows_port_device.h"

namespace
{

// The Ports class (COM and LPT) and the COM-port device interface: a modem's or a
// Bluetooth stack's port may be in only one of them.
const GUID PORTS_CLASS = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const GUID COMPORT_INTERFACE = {
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

// COM ports beyond this number are not looked for by name alone.
constexpr int HIGHEST_PROBED_PORT = 256;

std::string utf8_of(const wchar_t* wide, int length = -1)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), size, nullptr, nullptr);
    if (length < 0)
        text.pop_back(); // the terminating NUL
    return text;
}

// A REG_MULTI_SZ's strings; a plain REG_SZ is one string.
std::vector<std::string> strings_of(const std::vector<wchar_t>& buffer)
{
    std::vector<std::string> strings;
    for (const wchar_t* text = buffer.data(); text < buffer.data() + buffer.size() && *text != 0;
         text += wcslen(text) + 1)
        strings.push_back(utf8_of(text));
    return strings;
}

// The number n of "COMn" (no leading zero), else 0.
int com_number(const std::wstring& name)
{
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, L"COM") != 0 || name[3] == L'0')
        return 0;
    int number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9')
            return 0;
        number = number * 10 + (name[i] - L'0');
    }
    return number;
}

std::vector<wchar_t> device_property(HDEVINFO set, SP_DEVINFO_DATA& data, DWORD property)
{
    DWORD size = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &data, property, nullptr, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, 0);
    if (!SetupDiGetDeviceRegistryPropertyW(
            set, &data, property, nullptr, reinterpret_cast<BYTE*>(buffer.data()),
            static_cast<DWORD>((buffer.size() - 2) * sizeof(wchar_t)), nullptr))
        return {};
    return buffer;
}

std::vector<wchar_t> node_property(DEVINST node, ULONG property)
{
    ULONG size = 0;
    CM_Get_DevNode_Registry_PropertyW(node, property, nullptr, nullptr, &size, 0);
    if (size == 0)
        return {};
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, 0);
    ULONG given = static_cast<ULONG>((buffer.size() - 2) * sizeof(wchar_t));
    if (CM_Get_DevNode_Registry_PropertyW(node, property, nullptr, buffer.data(), &given, 0) !=
        CR_SUCCESS)
        return {};
    return buffer;
}

std::string first_string(const std::vector<wchar_t>& buffer)
{
    const std::vector<std::string> strings = strings_of(buffer);
    return strings.empty() ? std::string() : strings.front();
}

std::wstring port_name_of(HDEVINFO set, SP_DEVINFO_DATA& data)
{
    HKEY key = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE)
        return {};
    wchar_t name[64] = {};
    DWORD size = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    const LONG status =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_SZ ? std::wstring(name) : std::wstring();
}

windows_device_node parent_node_of(DEVINST node)
{
    windows_device_node parent;
    DEVINST parent_instance = 0;
    if (CM_Get_Parent(&parent_instance, node, 0) != CR_SUCCESS)
        return parent;
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDW(parent_instance, id, MAX_DEVICE_ID_LEN, 0) == CR_SUCCESS)
        parent.instance_id = utf8_of(id);
    parent.hardware_ids = strings_of(node_property(parent_instance, CM_DRP_HARDWAREID));
    parent.location_paths = strings_of(node_property(parent_instance, CM_DRP_LOCATION_PATHS));
    parent.location_information =
        first_string(node_property(parent_instance, CM_DRP_LOCATION_INFORMATION));
    return parent;
}

// The COM ports of one device set (a class or an interface), those already listed
// left out.
void add_database_ports(const GUID& guid, DWORD flags, std::vector<serial_port_info>& ports,
                        std::set<std::wstring>& listed)
{
    HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | flags);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &data); ++index) {
        const std::wstring name = port_name_of(set, data);
        if (com_number(name) == 0 || !listed.insert(name).second)
            continue; // a printer port, or no port name
        windows_port_device device;
        device.port_name = utf8_of(name.c_str());
        device.friendly_name = first_string(device_property(set, data, SPDRP_FRIENDLYNAME));
        device.manufacturer = first_string(device_property(set, data, SPDRP_MFG));
        wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
        if (SetupDiGetDeviceInstanceIdW(set, &data, id, MAX_DEVICE_ID_LEN, nullptr))
            device.node.instance_id = utf8_of(id);
        device.node.hardware_ids = strings_of(device_property(set, data, SPDRP_HARDWAREID));
        device.node.location_paths = strings_of(device_property(set, data, SPDRP_LOCATION_PATHS));
        device.node.location_information =
            first_string(device_property(set, data, SPDRP_LOCATION_INFORMATION));
        device.parent = parent_node_of(data.DevInst);
        ports.push_back(port_info_of(device));
    }
    SetupDiDestroyDeviceInfoList(set);
}

// Every name of the device namespace ("COM1", "NUL", "C:", ...).
std::vector<std::wstring> namespace_names()
{
    std::vector<wchar_t> buffer(64 * 1024);
    for (int attempt = 0; attempt < 5; ++attempt) {
        const DWORD length =
            QueryDosDeviceW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length != 0) {
            std::vector<std::wstring> names;
            for (const wchar_t* name = buffer.data(); name < buffer.data() + length && *name != 0;
                 name += wcslen(name) + 1)
                names.emplace_back(name);
            return names;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
        buffer.resize(buffer.size() * 4);
    }
    return {};
}

// Whether a COM port by that name can be reached: opened without asking to read or
// write (no line state is set, nothing is sent), or refused as someone else's.
bool port_answers_to(const std::wstring& name)
{
    const std::wstring path = L"\\\\.\\" + name;
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return true;
    }
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

void add_name_only_port(const std::wstring& name, std::vector<serial_port_info>& ports)
{
    serial_port_info port{};
    port.device = utf8_of(name.c_str());
    port.name_only = true;
    ports.push_back(port);
}

// The COM ports the device database holds; `listed` gets their names.
std::vector<serial_port_info> database_ports(std::set<std::wstring>& listed)
{
    std::vector<serial_port_info> ports;
    add_database_ports(PORTS_CLASS, 0, ports, listed);
    add_database_ports(COMPORT_INTERFACE, DIGCF_DEVICEINTERFACE, ports, listed);
    return ports;
}

} // namespace

std::vector<serial_port_info> machinePorts()
{
    std::set<std::wstring> listed;
    std::vector<serial_port_info> ports = database_ports(listed);

    // Windows names every COM port in its namespace. Wine names only the ports it found
    // when its server started: a port mapped later (a dosdevices link) opens all the same,
    // so the names not seen are tried one by one. On Windows such a name leads nowhere and
    // the try touches no device.
    for (const std::wstring& name : namespace_names())
        if (com_number(name) != 0 && listed.insert(name).second)
            add_name_only_port(name, ports);
    for (int number = 1; number <= HIGHEST_PROBED_PORT; ++number) {
        const std::wstring name = L"COM" + std::to_wstring(number);
        if (listed.count(name) == 0 && port_answers_to(name)) {
            listed.insert(name);
            add_name_only_port(name, ports);
        }
    }
    sort_by_device_name(ports);
    return ports;
}

std::vector<serial_port_info> machinePhoneCables()
{
    std::set<std::wstring> listed;
    std::vector<serial_port_info> ports = database_ports(listed);
    sort_by_device_name(ports);
    return phone_cables(ports);
}

std::string portLocation(const std::string& port)
{
    // Only the device database knows where a port is: the namespace is not asked.
    std::set<std::wstring> listed;
    for (const serial_port_info& listedPort : database_ports(listed))
        if (_stricmp(listedPort.device.c_str(), port.c_str()) == 0)
            return listedPort.location;
    return {};
}

void useTestPortListingRoots()
{
    // The COM ports of a test are those its Wine prefix maps and its device database holds.
}
