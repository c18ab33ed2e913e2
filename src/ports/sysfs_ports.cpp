#include "sysfs_ports.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

// The first line of a sysfs attribute without its line end; empty when it is absent.
std::string read_attribute(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return {};
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

std::string lower_case(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool is_file(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Serial core reports "type" 0 (no UART) for the ttyS minors that serial8250 reserves
// whether or not a chip answers; opening one fails, so it is no port to offer.
bool is_reserved_without_uart(const fs::path& class_entry)
{
    const fs::path type_file = class_entry / "type";
    return is_file(type_file) && read_attribute(type_file) == "0";
}

// The USB device holding a port is the nearest ancestor of the port's device directory
// that carries idVendor and idProduct (the interface and the usb-serial port below it
// do not). The walk stops at the sysfs root, so a fake tree is never left.
fs::path usb_device_of(const fs::path& device_dir, const fs::path& sysfs_root)
{
    for (fs::path dir = device_dir; !dir.empty() && dir != sysfs_root; dir = dir.parent_path()) {
        if (is_file(dir / "idVendor") && is_file(dir / "idProduct"))
            return dir;
        if (dir == dir.parent_path())
            break;
    }
    return {};
}

// Device name ("ttyUSB0") -> its link in /dev/serial/<kind> ("by-id", "by-path"), from
// the links' targets taken lexically: the device nodes themselves need not exist (a fake
// tree has none).
std::map<std::string, std::string> serial_links(const fs::path& dev_root, const char* kind)
{
    std::map<std::string, std::string> links;
    const fs::path links_dir = dev_root / "serial" / kind;
    std::error_code ec;
    fs::directory_iterator it(links_dir, ec);
    if (ec)
        return links;
    std::vector<fs::path> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        names.push_back(it->path());
    }
    // Sorted, so that two links to one device always give the same answer.
    std::sort(names.begin(), names.end());
    for (const fs::path& link : names) {
        std::error_code link_ec;
        fs::path target = fs::read_symlink(link, link_ec);
        if (link_ec)
            continue;
        if (target.is_relative())
            target = links_dir / target;
        target = target.lexically_normal();
        if (target.parent_path() != dev_root)
            continue;
        links.emplace(target.filename().string(), link.string());
    }
    return links;
}

} // namespace

std::vector<serial_port_info> list_serial_ports(const port_listing_roots& roots)
{
    std::vector<serial_port_info> ports;
    std::error_code ec;
    const fs::path sysfs_root = fs::canonical(roots.sysfs, ec);
    if (ec)
        return ports;
    fs::directory_iterator it(sysfs_root / "class" / "tty", ec);
    if (ec)
        return ports;

    // "/dev/" and "/dev" alike: the by-id targets' folders are compared with it.
    fs::path dev_root = fs::path(roots.dev).lexically_normal();
    if (!dev_root.has_filename() && dev_root != dev_root.root_path())
        dev_root = dev_root.parent_path();
    const auto id_links = serial_links(dev_root, "by-id");
    // udev names the USB port and interface a device is plugged into: a bench's slot.
    const auto path_links = serial_links(dev_root, "by-path");
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const fs::path class_entry = it->path();
        const std::string name = class_entry.filename().string();
        // Virtual terminals, ptmx and the console have no "device": no hardware behind them.
        std::error_code device_ec;
        const fs::path device_dir = fs::canonical(class_entry / "device", device_ec);
        if (device_ec || !fs::is_directory(device_dir, device_ec))
            continue;
        if (is_reserved_without_uart(class_entry))
            continue;

        serial_port_info port{};
        port.device = (dev_root / name).string();
        if (auto link = id_links.find(name); link != id_links.end())
            port.by_id = link->second;
        if (auto link = path_links.find(name); link != path_links.end())
            port.location = link->second;
        const fs::path usb_device = usb_device_of(device_dir, sysfs_root);
        if (!usb_device.empty()) {
            port.usb_vendor = lower_case(read_attribute(usb_device / "idVendor"));
            port.usb_product = lower_case(read_attribute(usb_device / "idProduct"));
            port.manufacturer = read_attribute(usb_device / "manufacturer");
            port.product = read_attribute(usb_device / "product");
            port.serial = read_attribute(usb_device / "serial");
        }
        port.is_phone_cable = is_phone_cable_ids(port.usb_vendor, port.usb_product);
        ports.push_back(std::move(port));
    }
    sort_by_device_name(ports);
    return ports;
}
