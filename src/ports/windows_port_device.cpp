/*
 * Reads USB vendor, product and serial number out of Windows device id strings and builds a
 * listing entry from a port's node and its parent. port_info_of takes the ids from the first of
 * node and parent whose hardware ids or instance id parse with usb_ids_of, and the serial from
 * that node's instance id via usb_serial_of. The location comes from the first location path, else
 * from the location information.
 */
#include "windows_port_device.h"

#include <algorithm>
#include <cctype>

namespace
{

std::string upper_case(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string lower_case(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool is_hex(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// The enumerator: the id's part before its first backslash ("USB", "FTDIBUS").
std::string enumerator_of(const std::string& device_id)
{
    // With no backslash, find gives npos and the whole id counts as the enumerator.
    return upper_case(device_id.substr(0, device_id.find('\\')));
}

// The four hex digits after `tag` at `position`, or empty.
std::string hex_field(const std::string& id, std::size_t position, const char* tag)
{
    const std::string wanted = tag;
    if (id.compare(position, wanted.size(), wanted) != 0)
        return {};
    const std::string digits = id.substr(position + wanted.size(), 4);
    // Near the end of the id substr returns fewer than four characters, which the size check
    // rejects.
    return digits.size() == 4 && is_hex(digits) ? digits : std::string();
}

} // namespace

bool usb_ids_of(const std::string& device_id, std::string& vendor, std::string& product)
{
    const std::string enumerator = enumerator_of(device_id);
    // USB's own ids join their fields with '&', FTDI's bus driver with '+'.
    char separator = 0;
    if (enumerator == "USB")
        separator = '&';
    else if (enumerator == "FTDIBUS")
        separator = '+';
    else
        return false;
    // Upper-cased so that lower-case ids such as "usb\vid_067b" still match the tags.
    const std::string id = upper_case(device_id);
    const std::size_t start = enumerator.size() + 1;
    const std::string vid = hex_field(id, start, "VID_");
    // For "USB\VID_067B&PID_2303", start is 4, the digits fill 8 to 11, the separator sits at 12
    // (start + 8) and "PID_" starts at 13 (start + 9); the size check guards that index.
    if (vid.empty() || id.size() <= start + 8 || id[start + 8] != separator)
        return false;
    const std::string pid = hex_field(id, start + 9, "PID_");
    if (pid.empty())
        return false;
    // Written only on success, so callers' strings keep their value on false; lower case matches
    // what is_phone_cable_ids compares.
    vendor = lower_case(vid);
    product = lower_case(pid);
    return true;
}

std::string usb_serial_of(const std::string& instance_id)
{
    if (enumerator_of(instance_id) != "USB")
        return {};
    const std::size_t first = instance_id.find('\\');
    const std::size_t last = instance_id.rfind('\\');
    // Fewer than two backslashes leaves no part to hold a serial.
    if (first == std::string::npos || last == first)
        return {};
    // A function of a composite device ("&MI_00") has the system's id; its parent the serial.
    if (upper_case(instance_id.substr(first, last - first)).find("&MI_") != std::string::npos)
        return {};
    const std::string last_part = instance_id.substr(last + 1);
    return last_part.find('&') == std::string::npos ? last_part : std::string();
}

serial_port_info port_info_of(const windows_port_device& device)
{
    serial_port_info port{};
    port.device = device.port_name;
    port.manufacturer = device.manufacturer;
    port.product = device.friendly_name;

    // The node comes before its parent; the first with a USB id wins. If neither has one, the USB
    // fields stay empty and is_phone_cable is false.
    for (const windows_device_node* node : {&device.node, &device.parent}) {
        std::vector<std::string> ids = node->hardware_ids;
        ids.push_back(node->instance_id);
        // any_of stops at the first id that parses: hardware ids, most specific first, then the
        // instance id.
        const bool found = std::any_of(ids.begin(), ids.end(), [&](const std::string& id) {
            return usb_ids_of(id, port.usb_vendor, port.usb_product);
        });
        if (!found)
            continue;
        port.serial = usb_serial_of(node->instance_id);
        // The parent's serial only when the parent is the same USB device (not a hub).
        std::string parent_vendor, parent_product;
        // Only when the ids came from the node itself, and the parent's instance id names the same
        // vendor and product.
        if (port.serial.empty() && node == &device.node &&
            usb_ids_of(device.parent.instance_id, parent_vendor, parent_product) &&
            parent_vendor == port.usb_vendor && parent_product == port.usb_product)
            port.serial = usb_serial_of(device.parent.instance_id);
        break;
    }
    port.is_phone_cable = is_phone_cable_ids(port.usb_vendor, port.usb_product);

    for (const windows_device_node* node : {&device.node, &device.parent}) {
        if (!node->location_paths.empty() && !node->location_paths.front().empty()) {
            port.location = node->location_paths.front();
            break;
        }
    }
    // Location information is used only when no node has a non-empty first location path.
    if (port.location.empty()) {
        for (const windows_device_node* node : {&device.node, &device.parent}) {
            if (!node->location_information.empty()) {
                port.location = node->location_information;
                break;
            }
        }
    }
    return port;
}
