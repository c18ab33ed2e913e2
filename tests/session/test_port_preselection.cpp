// Which item the port list selects for the phone's cable: its index, the item appended
// for a port past COM50, COM4 without a cable; and the cable's COM name, from Windows'
// port name or from the current folder's COMn link that leads to the cable (Linux).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PortNames.h"
#include "PortPreselection.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace
{

std::vector<std::string> designedList()
{
    std::vector<std::string> items;
    for (int index = 0; index < COM_PORT_COUNT; ++index)
        items.push_back(comPortName(index));
    return items;
}

serial_port_info cable(const std::string& device)
{
    serial_port_info port{};
    port.device = device;
    port.usb_vendor = "067b";
    port.usb_product = "2303";
    port.is_phone_cable = true;
    return port;
}

TEST(PortPreselection, ChoosesTheCablesItemAppendingOnePastTheList)
{
    std::vector<std::string> items = designedList();
    struct Row {
        const char* cablePort;
        int index;
        bool append;
    };
    const Row rows[] = {{"", 3, false},       {"COM1", 0, false},  {"COM7", 6, false},
                        {"COM50", 49, false}, {"COM57", 50, true}, {"COM51", 50, true}};
    for (const Row& row : rows) {
        const PortListChoice choice = portListChoice(items, row.cablePort);
        EXPECT_EQ(choice.index, row.index) << row.cablePort;
        EXPECT_EQ(choice.append, row.append) << row.cablePort;
    }
    // Once appended, the item is found again, not added twice.
    items.push_back("COM57");
    const PortListChoice again = portListChoice(items, "COM57");
    EXPECT_EQ(again.index, 50);
    EXPECT_FALSE(again.append);
}

TEST(PortPreselection, WindowsNamesTheOneCablesPort)
{
    EXPECT_EQ(cablePortName({cable("COM7")}), "COM7");
    EXPECT_EQ(cablePortName({cable("COM57")}), "COM57");
    EXPECT_EQ(cablePortName({}), "");
    EXPECT_EQ(cablePortName({cable("COM7"), cable("COM8")}), "");
}

class CableLinks : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.ready());
        folder = scratch.path();
        fs::create_directories(folder / "dev");
        std::ofstream(folder / "pts-3").put('\0'); // the cable's terminal
        std::ofstream(folder / "pts-5").put('\0'); // another port's
        // /dev/ttyUSB3 is the cable; udev's /dev/q7n4-cable leads to it.
        fs::create_symlink(folder / "pts-3", folder / "dev" / "ttyUSB3");
        fs::create_symlink("ttyUSB3", folder / "dev" / "q7n4-cable");
        ASSERT_TRUE(scratch.enter()); // the work folder, where the COMn links are
    }
    std::string cableDevice() const { return (folder / "dev" / "ttyUSB3").string(); }

    scratch_dir scratch;
    fs::path folder;
};

TEST_F(CableLinks, TheLowestCOMnLinkThatLeadsToTheCable)
{
    fs::create_symlink(folder / "pts-5", "COM2");               // another port
    fs::create_symlink(folder / "dev" / "q7n4-cable", "COM12"); // through udev's link
    fs::create_symlink(folder / "dev" / "ttyUSB3", "COM7");
    fs::create_symlink(folder / "missing", "COM3");          // leads nowhere
    fs::create_symlink(folder / "dev" / "ttyUSB3", "COM07"); // no port name
    EXPECT_EQ(cablePortName({cable(cableDevice())}), "COM7");
}

TEST_F(CableLinks, NoLinkToTheCableOrNoSingleCableNamesNone)
{
    fs::create_symlink(folder / "pts-5", "COM4");
    EXPECT_EQ(cablePortName({cable(cableDevice())}), "");
    fs::create_symlink(folder / "dev" / "ttyUSB3", "COM57");
    EXPECT_EQ(cablePortName({cable(cableDevice())}), "COM57");
    EXPECT_EQ(cablePortName({cable(cableDevice()), cable((folder / "pts-5").string())}), "");
    EXPECT_EQ(cablePortName({cable((folder / "dev" / "ttyUSB9").string())}), "") << "gone";
}

} // namespace
