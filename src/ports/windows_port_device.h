#pragma once

// What Windows' device database says about a COM port, turned into the listing's fields.
// Plain text in, plain text out, so that it is tested on every platform with the devices
// a bench meets (Wine's database holds none of them).

#include <string>
#include <vector>

#include "serial_ports.h"

// One device node's properties, as SetupAPI returns them (UTF-8).
struct windows_device_node {
    std::string instance_id;                 // "USB\VID_067B&PID_2303\5&2A4E3C6&0&2"
    std::vector<std::string> hardware_ids;   // most specific first
    std::vector<std::string> location_paths; // "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(4)"
    std::string location_information;        // "Port_#0004.Hub_#0001"
};

// A COM port's node (the Ports class), the node above it, and the port's own strings.
struct windows_port_device {
    std::string port_name;     // the device's PortName: "COM4"
    std::string friendly_name; // "Prolific USB-to-Serial Comm Port (COM4)"
    std::string manufacturer;  // "Prolific"
    windows_device_node node;
    windows_device_node parent; // empty when the port has none (a root-enumerated port)
};

// The USB vendor and product ("067b", "2303", lower-case) of an id of the forms
// "USB\VID_067B&PID_2303&REV_0300" and "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000";
// false for any other id (a Bluetooth or ACPI port's).
bool usb_ids_of(const std::string& device_id, std::string& vendor, std::string& product);

// The USB serial number in an instance id ("USB\VID_0403&PID_6001\A50285BI"); empty when
// the id is no USB device's or Windows made the last part up (it then holds '&').
std::string usb_serial_of(const std::string& instance_id);

// The listing's entry: ids and serial number from the port's node or, for a function of
// a composite device or a port of FTDI's bus driver, from its USB parent; the location
// from the first node that has one.
serial_port_info port_info_of(const windows_port_device& device);
