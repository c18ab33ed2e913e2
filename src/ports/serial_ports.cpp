/*
 * Shared helpers over serial_port_info for every platform's listing: natural ordering of device
 * names, a one-line description for a person, and filtering to the phone cables.
 * sort_by_device_name orders with natural_less, and describe_port uses starts_with so the
 * manufacturer is not printed twice.
 */
#include "serial_ports.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace
{

// "ttyUSB2" before "ttyUSB10": runs of digits compare by value.
bool natural_less(const std::string& a, const std::string& b)
{
    std::size_t i = 0, j = 0;
    auto is_digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            std::size_t end_a = i, end_b = j;
            while (end_a < a.size() && is_digit(a[end_a]))
                ++end_a;
            while (end_b < b.size() && is_digit(b[end_b]))
                ++end_b;
            std::string run_a = a.substr(i, end_a - i), run_b = b.substr(j, end_b - j);
            // Leading zeros are dropped so that runs compare by value; the min keeps an all-zero
            // run from passing npos, turning "00" into "" just like "0".
            run_a.erase(0, std::min(run_a.find_first_not_of('0'), run_a.size()));
            run_b.erase(0, std::min(run_b.find_first_not_of('0'), run_b.size()));
            // A longer run without zeros is a larger number: for "ttyUSB2" against "ttyUSB10", "2"
            // has one digit and "10" has two, so the result is true.
            if (run_a.size() != run_b.size())
                return run_a.size() < run_b.size();
            if (run_a != run_b)
                return run_a < run_b;
            i = end_a;
            j = end_b;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // When one name is used up first, the one with less left over comes first, so "ttyS" sorts
    // before "ttyS1".
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    // Names equal by value, like "tty01" and "tty1", fall back to plain comparison so the order
    // stays strict.
    return a < b;
}

bool starts_with(const std::string& text, const std::string& start)
{
    // An empty prefix counts as no match.
    return !start.empty() && text.compare(0, start.size(), start) == 0;
}

} // namespace

bool is_phone_cable_ids(const std::string& vendor, const std::string& product)
{
    return vendor == "067b" && product == "2303";
}

void sort_by_device_name(std::vector<serial_port_info>& ports)
{
    std::sort(ports.begin(), ports.end(), [](const serial_port_info& a, const serial_port_info& b) {
        return natural_less(a.device, b.device);
    });
}

std::string describe_port(const serial_port_info& port)
{
    std::string line = port.device + "  ";
    // name_only takes precedence over any ids, since such a port has none.
    if (port.name_only)
        line += "no entry in the device database";
    else if (port.usb_vendor.empty())
        line += "not USB";
    else
        line += port.usb_vendor + ":" + port.usb_product;
    // Windows' friendly name often repeats the manufacturer ("Prolific" "Prolific USB-...").
    if (!port.manufacturer.empty() && !starts_with(port.product, port.manufacturer))
        line += " " + port.manufacturer;
    if (!port.product.empty())
        line += " " + port.product;
    if (!port.serial.empty())
        line += " (serial " + port.serial + ")";
    if (port.is_phone_cable)
        line += "  [phone cable]";
    if (!port.by_id.empty())
        line += "  " + port.by_id;
    if (!port.location.empty())
        line += "  at " + port.location;
    return line;
}

std::vector<serial_port_info> phone_cables(const std::vector<serial_port_info>& ports)
{
    std::vector<serial_port_info> cables;
    // copy_if keeps the input order.
    std::copy_if(ports.begin(), ports.end(), std::back_inserter(cables),
                 [](const serial_port_info& port) { return port.is_phone_cable; });
    return cables;
}
