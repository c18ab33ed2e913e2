// Windows' device database turned into the port list's fields, on the devices a bench
// meets: the phone's PL2303 cable, FTDI (a port of FTDI's own bus driver), CH340 and
// CP210x (no serial number, a serial number, a function of a composite device), a
// Bluetooth serial port and a motherboard's COM port with no USB parent.

#include "windows_port_device.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace
{

// Location path of a root hub that the USB cases share; each case appends one #USB(n) per port
// below it to form both the input path and the expected location.
const std::string root_port_path = "PCIROOT(0)#PCI(1400)#USBROOT(0)";

// In each device the three strings are the port name, friendly name and manufacturer, then two
// nodes, the port's and its parent's, each with an instance id, hardware ids, location paths and a
// location string.
struct device_case {
    const char* label;
    windows_port_device device;
    // vendor, product, serial, location, phone cable
    std::tuple<std::string, std::string, std::string, std::string, bool> expected;
};

// Traced through the cases: the serial comes from the parent only where it carries the port's own
// vendor and product ids, as in ftdi_port_of_its_bus_driver and
// cp2105_function_of_a_composite_device, so the hub's HUB0001 is left out; the location is the
// port's location path, else the parent's, else the port's location string, as in
// ch340_without_serial; the Bluetooth and COM1 ports get empty ids; and only 067b with 2303 is a
// phone cable, not 067b with 23a3.
const device_case cases[] = {
    {"pl2303_without_serial",
     {"COM4",
      "Prolific USB-to-Serial Comm Port (COM4)",
      "Prolific",
      {"USB\\VID_067B&PID_2303\\5&2A4E3C6&0&4",
       {"USB\\VID_067B&PID_2303&REV_0300", "USB\\VID_067B&PID_2303"},
       {root_port_path + "#USB(4)"},
       "Port_#0004.Hub_#0001"},
      {"USB\\ROOT_HUB30\\4&1A2B3C4D&0&0", {"USB\\ROOT_HUB30"}, {root_port_path}, ""}},
     {"067b", "2303", "", root_port_path + "#USB(4)", true}},
    {"pl2303_behind_a_hub_with_a_serial_of_its_own",
     {"COM12",
      "Prolific USB-to-Serial Comm Port (COM12)",
      "Prolific",
      {"USB\\VID_067B&PID_2303\\6&3B1C2D&0&3",
       {"USB\\VID_067B&PID_2303&REV_0400"},
       {root_port_path + "#USB(2)#USB(3)"},
       "Port_#0003.Hub_#0004"},
      // A hub that has a serial number of its own: not the cable's.
      {"USB\\VID_05E3&PID_0610\\HUB0001", {"USB\\VID_05E3&PID_0610&REV_0923"}, {}, ""}},
     {"067b", "2303", "", root_port_path + "#USB(2)#USB(3)", true}},
    {"pl2303_of_another_product",
     {"COM5",
      "Prolific PL2303GT USB Serial COM Port (COM5)",
      "Prolific",
      {"USB\\VID_067B&PID_23A3\\5&1&0&2", {"USB\\VID_067B&PID_23A3&REV_0605"}, {}, ""},
      {}},
     {"067b", "23a3", "", "", false}},
    {"ftdi_port_of_its_bus_driver",
     {"COM7",
      "USB Serial Port (COM7)",
      "FTDI",
      {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000",
       {"FTDIBUS\\COMPORT&VID_0403&PID_6001"},
       {},
       ""},
      {"USB\\VID_0403&PID_6001\\A50285BI",
       {"USB\\VID_0403&PID_6001&REV_0600"},
       {root_port_path + "#USB(1)"},
       "Port_#0001.Hub_#0001"}},
     {"0403", "6001", "A50285BI", root_port_path + "#USB(1)", false}},
    {"ch340_without_serial",
     {"COM3",
      "USB-SERIAL CH340 (COM3)",
      "wch.cn",
      {"USB\\VID_1A86&PID_7523\\5&1B3C2D3&0&3",
       {"USB\\VID_1A86&PID_7523&REV_0264"},
       {},
       "Port_#0003.Hub_#0001"},
      {"USB\\ROOT_HUB30\\4&1A2B3C4D&0&0", {}, {}, ""}},
     {"1a86", "7523", "", "Port_#0003.Hub_#0001", false}},
    {"cp210x_with_serial",
     {"COM9",
      "Silicon Labs CP210x USB to UART Bridge (COM9)",
      "Silicon Labs",
      {"USB\\VID_10C4&PID_EA60\\0001",
       {"USB\\VID_10C4&PID_EA60&REV_0100"},
       {root_port_path + "#USB(7)"},
       ""},
      {}},
     {"10c4", "ea60", "0001", root_port_path + "#USB(7)", false}},
    {"cp2105_function_of_a_composite_device",
     {"COM10",
      "Silicon Labs Dual CP2105 USB to UART Bridge: Enhanced COM Port (COM10)",
      "Silicon Labs",
      {"USB\\VID_10C4&PID_EA70&MI_00\\6&2C7E1A3&0&0000",
       {"USB\\VID_10C4&PID_EA70&REV_0100&MI_00", "USB\\VID_10C4&PID_EA70&MI_00"},
       {},
       "0000.0014.0000.006.000.000.000.000.000"},
      {"USB\\VID_10C4&PID_EA70\\00A2B3C4",
       {"USB\\VID_10C4&PID_EA70&REV_0100"},
       {root_port_path + "#USB(6)"},
       "Port_#0006.Hub_#0001"}},
     {"10c4", "ea70", "00A2B3C4", root_port_path + "#USB(6)", false}},
    {"bluetooth_serial_port",
     {"COM8",
      "Standard Serial over Bluetooth link (COM8)",
      "Microsoft",
      {"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&2A6A4F5F&0&000000000000_"
       "00000000",
       {"BTHENUM\\{00001101-0000-1000-8000-00805f9b34fb}_LOCALMFG&0002"},
       {},
       ""},
      {"BTH\\MS_BTHBRB\\6&1E3A5E7C&0&1", {"BTH\\MS_BTHBRB"}, {}, ""}},
     {"", "", "", "", false}},
    {"motherboard_port_without_usb_parent",
     {"COM1",
      "Communications Port (COM1)",
      "(Standard port types)",
      {"ACPI\\PNP0501\\0",
       {"ACPI\\PNP0501", "*PNP0501"},
       {"ACPI(_SB_)#ACPI(PCI0)#ACPI(LPCB)#ACPI(UAR1)"},
       ""},
      {"ACPI\\PNP0A08\\0", {"ACPI\\PNP0A08"}, {"ACPI(_SB_)#ACPI(PCI0)"}, ""}},
     {"", "", "", "ACPI(_SB_)#ACPI(PCI0)#ACPI(LPCB)#ACPI(UAR1)", false}},
};

TEST(WindowsPortDevice, ReadsIdsSerialAndLocationOfEachKindOfPort)
{
    // Each case streams its label, so a failing field names the device it came from.
    for (const device_case& c : cases) {
        const serial_port_info port = port_info_of(c.device);
        // Comparing the five derived fields as one tuple prints all of them side by side when any
        // one differs.
        EXPECT_EQ(std::make_tuple(port.usb_vendor, port.usb_product, port.serial, port.location,
                                  port.is_phone_cable),
                  c.expected)
            << c.label;
        // The port's own strings pass unchanged.
        EXPECT_EQ(port.device, c.device.port_name) << c.label;
        EXPECT_EQ(port.product, c.device.friendly_name) << c.label;
        EXPECT_EQ(port.manufacturer, c.device.manufacturer) << c.label;
        // Every port built from a device record here comes out with name_only unset.
        EXPECT_FALSE(port.name_only) << c.label;
    }
}

// The table pins the parsing: the prefix and hex digits match in any case and come out lowercase
// (067B gives 067b), vendor and product must each be four hex digits (PID_23 and VID_06ZB fail),
// and USB ids must join with '&' while FTDIBUS ids join with '+'; HID, Bluetooth, ACPI and empty
// ids yield nothing.
TEST(WindowsPortDevice, TakesUsbIdsOnlyFromUsbAndFtdiIds)
{
    const struct {
        const char* id;
        bool found;
        const char* vendor;
        const char* product;
    } ids[] = {
        {"USB\\VID_067B&PID_2303&REV_0300", true, "067b", "2303"},
        {"usb\\vid_067b&pid_2303", true, "067b", "2303"},
        {"FTDIBUS\\VID_0403+PID_6015+DK0AB1CDA\\0000", true, "0403", "6015"},
        {"USB\\VID_067B", false, "", ""},
        {"USB\\VID_067B&PID_23", false, "", ""},
        {"USB\\VID_06ZB&PID_2303", false, "", ""},
        {"USB\\VID_067B+PID_2303", false, "", ""},     // USB's own ids join with '&'
        {"FTDIBUS\\VID_0403&PID_6001", false, "", ""}, // FTDI's with '+'
        {"HID\\VID_046D&PID_C52B&MI_00", false, "", ""},
        {"BTHENUM\\{00001101-0000-1000-8000-00805f9b34fb}_VID&000105d6_PID&000a", false, "", ""},
        {"ACPI\\PNP0501", false, "", ""},
        {"", false, "", ""},
    };
    // vendor and product start empty every round, so the checks on failing ids show that nothing
    // was written to them.
    for (const auto& c : ids) {
        std::string vendor, product;
        EXPECT_EQ(usb_ids_of(c.id, vendor, product), c.found) << c.id;
        EXPECT_EQ(vendor, c.vendor) << c.id;
        EXPECT_EQ(product, c.product) << c.id;
    }
}

// In these ids a serial comes only from a plain USB device id, whose last part is taken as it is;
// an id whose last part holds '&', one naming an interface with MI_, an FTDIBUS id, an ACPI id and
// one with no last part all give an empty string.
TEST(WindowsPortDevice, SerialIsTheLastPartUnlessWindowsMadeItUp)
{
    const std::pair<const char*, const char*> ids[] = {
        {"USB\\VID_0403&PID_6001\\A50285BI", "A50285BI"},
        {"USB\\VID_067B&PID_2303\\5&2A4E3C6&0&4", ""},
        {"USB\\VID_10C4&PID_EA70&MI_01\\6&2C7E1A3&0&0001", ""},
        {"USB\\VID_10C4&PID_EA70&MI_01\\SERIAL1", ""}, // a function's id is never a serial
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", ""},
        {"ACPI\\PNP0501\\1", ""},
        {"USB\\VID_067B&PID_2303", ""},
    };
    // The id is streamed on failure, the only way to tell the rows apart.
    for (const auto& [id, serial] : ids)
        EXPECT_EQ(usb_serial_of(id), serial) << id;
}

} // namespace
