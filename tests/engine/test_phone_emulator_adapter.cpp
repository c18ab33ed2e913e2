// The phone emulator behind a USB-serial adapter: the adapter holds the port open for good,
// so the host's switch to 921600 baud stands for its close and reopen.

#include "emulator_fixture.h"

namespace
{

using namespace emulator_host;
using std::chrono::milliseconds;

class phone_emulator_adapter : public emulator_fixture
{
  protected:
    emulator_config adapter_config(int min_reopen_pause_ms) const
    {
        emulator_config settings = config();
        settings.behind_adapter = true;
        settings.min_reopen_pause_ms = min_reopen_pause_ms;
        return settings;
    }
    // The boot ROM stage on the one open, then the switch `pause_ms` after 0xB1.
    bool boot_rom_then_switch(line& host, int pause_ms)
    {
        if (!host.open(phone->link_path(), B115200) || probe(host) == 0 ||
            upload(host, boot_code) != 0xB1)
            return false;
        std::this_thread::sleep_for(milliseconds(pause_ms));
        return host.configure(B921600);
    }
};

TEST_F(phone_emulator_adapter, a_whole_attempt_on_one_open_takes_the_speed_switch_as_the_reopen)
{
    start(adapter_config(150));
    line host;
    ASSERT_TRUE(boot_rom_then_switch(host, 250));
    ASSERT_GT(synchronise(host), 0);
    ASSERT_TRUE(identify(host, identity));
    const std::vector<block> blocks = {{0xA0000000, pattern(block_size, 3)}};
    EXPECT_EQ(download(host, blocks), (std::vector<uint8_t>{0x55, 0x34, 0x12}));
    // The attempt ends with the final reply, though the port stays open.
    ASSERT_TRUE(done());

    const emulator_report report = phone->report();
    EXPECT_TRUE(report.checksum_ok);
    EXPECT_TRUE(report.host_open);
    EXPECT_EQ(report.host_closes, 0);
    EXPECT_GE(report.reopen_pause_ms, 250);
    EXPECT_TRUE(report.violations.empty()) << report.violations.front();
}

TEST_F(phone_emulator_adapter, a_switch_sooner_than_the_boot_loader_starts_is_reported)
{
    start(adapter_config(800));
    line host;
    ASSERT_TRUE(boot_rom_then_switch(host, 0));
    ASSERT_TRUE(host.send({0x20}));
    EXPECT_TRUE(wait_for_violation("reopen: the host reopened the port"));
}

// The adapter sets speed, size, parity and stop bits from the host's settings, nothing
// else: its fresh line is raw, so a host that sets nothing shows only in the speed.
TEST_F(phone_emulator_adapter, the_line_before_the_host_sets_it_is_raw_at_9600)
{
    start(adapter_config(0));
    line host;
    ASSERT_TRUE(host.open(phone->link_path(), B0, false));
    ASSERT_TRUE(host.send({0x41, 0x54}));
    ASSERT_TRUE(wait_for_violation("boot ROM line: "));
    EXPECT_EQ(phone->report().violations,
              (std::vector<std::string>{"boot ROM line: speed 9600 instead of 115200"}));
}

// Bytes at 115200 after 0xB1 (no switch) are not the boot loader's.
TEST_F(phone_emulator_adapter, bytes_before_the_switch_are_wrong)
{
    start(adapter_config(0));
    line host;
    ASSERT_TRUE(host.open(phone->link_path(), B115200));
    ASSERT_GT(probe(host), 0);
    ASSERT_EQ(upload(host, boot_code), 0xB1);
    ASSERT_TRUE(host.send({0x20}));
    EXPECT_TRUE(wait_for_violation("the host is to switch to 921600 baud): got 0x20"));
}

} // namespace
