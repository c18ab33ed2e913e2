// The serial port list against a fake sysfs and /dev laid out as the kernel and udev lay
// them out: class/tty entries are links into the device tree, each port's "device" link
// points at the port's device, and the USB device with idVendor and idProduct sits some
// levels above it.

#include "sysfs_ports.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// The USB bus directory, relative to the sysfs root. Each fake USB device and its interfaces sit
// below it.
const std::string usb_bus = "devices/pci0000:00/0000:00:14.0/usb1";
// The by-id link names that `populate` creates. The expected `by_id` values are built from these.
const std::string cable_by_id =
    "usb-Prolific_Technology_Inc._USB-Serial_Controller_ABC123-if00-port0";
const std::string arduino_by_id = "usb-Arduino__www.arduino.cc__0043_7563-if00";

// The attribute files of one USB device. An empty string writes no file, so the listing sees the
// attribute as absent.
struct usb_device_files {
    std::string vendor, product, manufacturer, product_name, serial; // empty: no such file
};

// Builds a fake "sys" and "dev" under a scratch directory that lives as long as the object. The
// add_ helpers first create the target directories, then the relative symlinks into them.
class fake_machine
{
  public:
    // The constructor uses `scratch_` because it is declared before `sysfs_` and `dev_`, so it is
    // built first. Creating class/tty and serial/by-id up front means a fresh machine lists no
    // ports.
    fake_machine()
    {
        sysfs_ = fs::path(scratch_.path()) / "sys";
        dev_ = fs::path(scratch_.path()) / "dev";
        fs::create_directories(sysfs_ / "class" / "tty");
        fs::create_directories(dev_ / "serial" / "by-id");
    }

    // The sysfs root and the /dev root, in the order list_serial_ports takes them.
    port_listing_roots roots() const { return {sysfs_.string(), dev_.string()}; }
    const fs::path& sysfs() const { return sysfs_; }
    const fs::path& dev() const { return dev_; }

    // A usb-serial port (ttyUSBn): device -> <usb device>/<interface>/ttyUSBn.
    void add_usb_serial(const std::string& usb_port, const std::string& name,
                        const usb_device_files& files)
    {
        // For example, "1-1" and ttyUSB10 give the tty dir U/1-1:1.0/ttyUSB10/tty/ttyUSB10, where
        // U is usb1/1-1. Its "device" link "../../../ttyUSB10" climbs to U/1-1:1.0 and comes back
        // down to the port device. That leaves idVendor two levels above the device.
        const std::string usb_device = usb_bus + "/" + usb_port;
        add_usb_device_files(usb_device, files);
        const std::string port_device = usb_device + "/" + usb_port + ":1.0/" + name;
        add_tty(name, port_device + "/tty/" + name, "../../../" + name);
    }

    // A CDC ACM port (ttyACMn): device -> the USB interface itself.
    void add_usb_acm(const std::string& usb_port, const std::string& name,
                     const usb_device_files& files)
    {
        const std::string usb_device = usb_bus + "/" + usb_port;
        add_usb_device_files(usb_device, files);
        add_tty(name, usb_device + "/" + usb_port + ":1.0/tty/" + name,
                "../../../" + usb_port + ":1.0");
    }

    // A UART port (ttySn) under a platform or PNP device, with serial core's "type".
    void add_uart(const std::string& parent, const std::string& name, const std::string& driver,
                  const std::string& type)
    {
        // For "pnp0/00:04", the tty dir is devices/pnp0/00:04/tty/ttyS0. Three ".." reach
        // devices/pnp0, and the filename "00:04" leads back to the parent. The "driver" link
        // climbs the three levels from devices/pnp0/00:04 (or devices/platform/serial8250) to the
        // sysfs root.
        const std::string parent_dir = "devices/" + parent;
        const std::string tty_dir = parent_dir + "/tty/" + name;
        add_tty(name, tty_dir, "../../../" + fs::path(parent).filename().string());
        write(sysfs_ / tty_dir / "type", type + "\n");
        fs::create_directories(sysfs_ / "bus/platform/drivers" / driver);
        // A second UART under the same parent finds the driver link already made. The error_code
        // overload reports that instead of throwing, and the report is ignored.
        std::error_code exists;
        fs::create_directory_symlink("../../../bus/platform/drivers/" + driver,
                                     sysfs_ / parent_dir / "driver", exists);
    }

    // A virtual terminal: no "device" link.
    void add_virtual(const std::string& name)
    {
        // A virtual tty gets only its class/tty entry and no "device" link.
        const std::string tty_dir = "devices/virtual/tty/" + name;
        fs::create_directories(sysfs_ / tty_dir);
        fs::create_directory_symlink("../../" + tty_dir, sysfs_ / "class/tty" / name);
    }

    void add_by_id(const std::string& link, const std::string& target)
    {
        // `target` is relative to serial/by-id, so "../../ttyUSB10" points at dev/ttyUSB10. That
        // file is never created.
        fs::create_symlink(target, dev_ / "serial/by-id" / link);
    }

    static void write(const fs::path& file, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the next step.
        std::ofstream(file) << text;
    }

  private:
    void add_usb_device_files(const std::string& usb_device, const usb_device_files& files)
    {
        const fs::path dir = sysfs_ / usb_device;
        fs::create_directories(dir);
        // Each attribute's file name, paired with a pointer to the field holding its text.
        const std::pair<const char*, const std::string*> attributes[] = {
            {"idVendor", &files.vendor},
            {"idProduct", &files.product},
            {"manufacturer", &files.manufacturer},
            {"product", &files.product_name},
            {"serial", &files.serial}};
        for (const auto& [file, value] : attributes)
            if (!value->empty())
                write(dir / file, *value + "\n");
    }

    // class/tty/<name> -> the tty's directory; its "device" link (relative to that
    // directory) -> the device the port belongs to.
    void add_tty(const std::string& name, const std::string& tty_dir,
                 const std::string& device_link)
    {
        // Creates the tty dir, then the device the link will name (normalized, so its ".." parts
        // are resolved in the text), then the "device" link, then the class/tty entry. From
        // class/tty, "../../" reaches the sysfs root.
        fs::create_directories(sysfs_ / tty_dir);
        fs::create_directories((sysfs_ / tty_dir / device_link).lexically_normal());
        fs::create_directory_symlink(device_link, sysfs_ / tty_dir / "device");
        fs::create_directory_symlink("../../" + tty_dir, sysfs_ / "class/tty" / name);
    }

    // The whole fake tree lies under scratch_.path().
    scratch_dir scratch_;
    fs::path sysfs_, dev_;
};

// A machine with two phone cables (one without its optional strings), an Arduino, a real
// UART, a serial8250 placeholder without one, and a virtual terminal.
void populate(fake_machine& machine)
{
    // ttyUSB10 has every string and a by-id link. ttyUSB2 has only its ids. ttyS1 is serial8250
    // with type "0", and tty0 and ptmx are virtual; the tests expect all three of these to be left
    // out.
    machine.add_usb_serial(
        "1-1", "ttyUSB10",
        {"067b", "2303", "Prolific Technology Inc.", "USB-Serial Controller", "ABC123"});
    machine.add_usb_serial("1-4", "ttyUSB2", {"067b", "2303", "", "", ""});
    machine.add_usb_acm("1-2", "ttyACM0", {"2341", "0043", "Arduino (www.arduino.cc)", "", "7563"});
    machine.add_uart("pnp0/00:04", "ttyS0", "serial", "4");
    machine.add_uart("platform/serial8250", "ttyS1", "serial8250", "0");
    machine.add_virtual("tty0");
    machine.add_virtual("ptmx");
    machine.add_by_id(cable_by_id, "../../ttyUSB10");
    machine.add_by_id(arduino_by_id, "../../ttyACM0");
}

// Packs the compared fields into a tuple, so one EXPECT_EQ checks them all. `location` is not
// among them.
auto fields(const serial_port_info& port)
{
    return std::make_tuple(port.device, port.by_id, port.usb_vendor, port.usb_product,
                           port.manufacturer, port.product, port.serial, port.is_phone_cable);
}

// Keeps only the device's file name, so the expected lists do not depend on the scratch path.
std::vector<std::string> devices(const std::vector<serial_port_info>& ports)
{
    std::vector<std::string> names;
    for (const auto& port : ports)
        names.push_back(fs::path(port.device).filename().string());
    return names;
}

// ttyUSB2 comes before ttyUSB10 although "ttyUSB10" sorts first as plain text, so the number in
// the name is compared as a number.
TEST(PortListing, ListsHardwarePortsInNaturalOrder)
{
    fake_machine machine;
    populate(machine);
    EXPECT_EQ(devices(list_serial_ports(machine.roots())),
              (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyUSB2", "ttyUSB10"}));
}

TEST(PortListing, ReadsEachPortsUsbDeviceAndByIdLink)
{
    fake_machine machine;
    populate(machine);
    const std::string dev = machine.dev().string();
    const std::string by_id = dev + "/serial/by-id/";
    // The expected ports, in listing order. ttyS0 has no USB facts at all. ttyUSB2 is a phone
    // cable with ids only and no by-id link.
    const serial_port_info expected[] = {
        {dev + "/ttyACM0", by_id + arduino_by_id, "2341", "0043", "Arduino (www.arduino.cc)", "",
         "7563", false},
        {dev + "/ttyS0", "", "", "", "", "", "", false},
        {dev + "/ttyUSB2", "", "067b", "2303", "", "", "", true},
        {dev + "/ttyUSB10", by_id + cable_by_id, "067b", "2303", "Prolific Technology Inc.",
         "USB-Serial Controller", "ABC123", true},
    };
    // The same answer whether the /dev root is given with a trailing slash or not.
    for (const std::string& dev_root : {dev, dev + "/"}) {
        // `dev_root` is tried with and without a trailing slash, and the expected paths stay the
        // same.
        const auto ports = list_serial_ports({machine.sysfs().string(), dev_root});
        ASSERT_EQ(ports.size(), std::size(expected)) << dev_root;
        for (std::size_t i = 0; i < ports.size(); ++i)
            EXPECT_EQ(fields(ports[i]), fields(expected[i])) << "port " << i << ", " << dev_root;
    }
}

TEST(PortListing, PhoneCablesAreThe067b2303Ports)
{
    fake_machine machine;
    populate(machine);
    // A Prolific chip of another product id is no phone cable.
    machine.add_usb_serial("1-5", "ttyUSB3", {"067b", "23a3", "Prolific", "", ""});
    const auto ports = list_serial_ports(machine.roots());
    EXPECT_EQ(devices(phone_cables(ports)), (std::vector<std::string>{"ttyUSB2", "ttyUSB10"}));
    // No ports in gives no cables out.
    EXPECT_TRUE(phone_cables({}).empty());
}

TEST(PortListing, KeepsSerial8250PortsThatHaveAUart)
{
    fake_machine machine;
    // Same parent, two ports: type "0" is dropped and type "4" is kept.
    machine.add_uart("platform/serial8250", "ttyS1", "serial8250", "0");
    machine.add_uart("platform/serial8250", "ttyS2", "serial8250", "4");
    EXPECT_EQ(devices(list_serial_ports(machine.roots())), (std::vector<std::string>{"ttyS2"}));
}

TEST(PortListing, SkipsADanglingDeviceLink)
{
    fake_machine machine;
    populate(machine);
    // Removes USB device 1-4, which holds ttyUSB2's port device. ttyUSB2's "device" link then
    // dangles, and only that port drops out.
    fs::remove_all(machine.sysfs() / usb_bus / "1-4");
    EXPECT_EQ(devices(list_serial_ports(machine.roots())),
              (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyUSB10"}));
}

TEST(PortListing, NoSysfsOrNoTtyClassGivesAnEmptyList)
{
    fake_machine machine;
    // Each step removes more of the tree, down to empty roots. Each one must still return an empty
    // list.
    EXPECT_TRUE(list_serial_ports(machine.roots()).empty()) << "empty class/tty";
    fs::remove_all(machine.sysfs() / "class");
    EXPECT_TRUE(list_serial_ports(machine.roots()).empty()) << "no class directory";
    fs::remove_all(machine.sysfs());
    EXPECT_TRUE(list_serial_ports(machine.roots()).empty()) << "no sysfs";
    EXPECT_TRUE(list_serial_ports({"", ""}).empty()) << "empty roots";
}

TEST(PortListing, WithoutByIdDirectoryPortsHaveNoByIdLink)
{
    fake_machine machine;
    populate(machine);
    // Removes dev/serial entirely. The four ports are still listed, each without a by-id path.
    fs::remove_all(machine.dev() / "serial");
    const auto ports = list_serial_ports(machine.roots());
    ASSERT_EQ(ports.size(), 4u);
    for (const auto& port : ports)
        EXPECT_EQ(port.by_id, "") << port.device;
}

TEST(PortListing, DescribesAPortOnOneLine)
{
    // Each port and the one line expected for it. Fields are separated by two spaces,
    // "vendor:product" is followed by whichever strings are present, the serial goes in
    // parentheses, then "[phone cable]" and the by-id path. A port with no USB ids reads "not
    // USB".
    const struct {
        serial_port_info port;
        std::string line;
    } cases[] = {
        {{"/dev/ttyUSB0", "/dev/serial/by-id/usb-Prolific-port0", "067b", "2303",
          "Prolific Technology Inc.", "USB-Serial Controller", "ABC123", true},
         "/dev/ttyUSB0  067b:2303 Prolific Technology Inc. USB-Serial Controller (serial ABC123)"
         "  [phone cable]  /dev/serial/by-id/usb-Prolific-port0"},
        {{"/dev/ttyUSB2", "", "067b", "2303", "", "", "", true},
         "/dev/ttyUSB2  067b:2303  [phone cable]"},
        {{"/dev/ttyACM0", "/dev/serial/by-id/usb-Arduino-if00", "2341", "0043", "Arduino", "", "",
          false},
         "/dev/ttyACM0  2341:0043 Arduino  /dev/serial/by-id/usb-Arduino-if00"},
        {{"/dev/ttyS0", "", "", "", "", "", "", false}, "/dev/ttyS0  not USB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_port(c.port), c.line);
}

} // namespace
