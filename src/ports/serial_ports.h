#pragma once

// A serial port as the port list shows it, on every system: what is behind it, whether
// it is the phone's cable (the Prolific PL2303, USB 067b:2303), and where it is plugged in.

#include <string>
#include <vector>

struct serial_port_info {
    std::string device;       // "/dev/ttyUSB0"; on Windows "COM4"
    std::string by_id;        // "/dev/serial/by-id/usb-Prolific_..." or empty
    std::string usb_vendor;   // "067b" (lower-case hex) or empty for a non-USB port
    std::string usb_product;  // "2303"
    std::string manufacturer; // "Prolific Technology Inc." or empty
    std::string product;      // "USB-Serial Controller"; on Windows the friendly name
    std::string serial;       // serial number or empty
    bool is_phone_cable;      // vendor 067b, product 2303
    // Where the port is plugged in, which stays when its name moves after a replug:
    // "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.4:1.0-port0", on Windows
    // "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(4)"; empty when unknown.
    std::string location = {};
    // Windows: a name in the device namespace that the device database has no entry
    // for (Wine's mapped ports), so nothing else is known about it.
    bool name_only = false;
};

// Whether a USB vendor and product (lower-case hex) are the phone's cable.
bool is_phone_cable_ids(const std::string& vendor, const std::string& product);

// Ports in natural order of their device names: runs of digits compare by value.
void sort_by_device_name(std::vector<serial_port_info>& ports);

// One line for a person, e.g. "/dev/ttyUSB0  067b:2303 Prolific Technology Inc.
// USB-Serial Controller (serial ABC123)  [phone cable]  /dev/serial/by-id/usb-...
// at /dev/serial/by-path/...".
std::string describe_port(const serial_port_info& port);

// The ports that are the phone's cable, in the order given.
std::vector<serial_port_info> phone_cables(const std::vector<serial_port_info>& ports);
