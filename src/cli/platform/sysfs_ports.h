#pragma once

// The serial ports of a Linux machine as sysfs shows them, for `q7n4-flash --list-ports`
// and for finding the phone's cable (the Prolific PL2303, USB 067b:2303) without --port.

#include <string>
#include <vector>

struct serial_port_info {
    std::string device;       // "/dev/ttyUSB0"
    std::string by_id;        // "/dev/serial/by-id/usb-Prolific_..." or empty
    std::string usb_vendor;   // "067b" (lower-case hex) or empty for a non-USB port
    std::string usb_product;  // "2303"
    std::string manufacturer; // "Prolific Technology Inc." or empty
    std::string product;      // "USB-Serial Controller" or empty
    std::string serial;       // serial number or empty
    bool is_phone_cable;      // vendor 067b, product 2303
};

// Where sysfs and /dev are; tests point both into a fake tree.
struct port_listing_roots {
    std::string sysfs = "/sys";
    std::string dev = "/dev";
};

// The ports backed by hardware, in natural order of their device names (ttyUSB2 before
// ttyUSB10). Virtual terminals and reserved ttyS entries without a UART are left out.
// An unreadable or missing sysfs gives an empty list.
std::vector<serial_port_info> list_serial_ports(const port_listing_roots& roots = {});

// One line for a person, e.g. "/dev/ttyUSB0  067b:2303 Prolific Technology Inc.
// USB-Serial Controller (serial ABC123)  [phone cable]  /dev/serial/by-id/usb-...".
std::string describe_port(const serial_port_info& port);

// The ports that are the phone's cable, in the order given.
std::vector<serial_port_info> phone_cables(const std::vector<serial_port_info>& ports);
