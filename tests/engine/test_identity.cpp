// The identity query over the loader connection, against the emulated phone.

#include <array>
#include <chrono>

#include "protocol_phone.h"
#include "result_codes.h"

namespace
{

using namespace std::chrono_literals;

// Fill value written over the whole buffer before each test, so any byte the query writes shows up
// as a difference from it.
constexpr uint8_t UNTOUCHED = 0xEE;

class identity_test : public protocol_test
{
  protected:
    ::testing::AssertionResult connect_to(emulator_config config)
    {
        // Returns an AssertionResult instead of asserting, so a caller can wrap it in ASSERT_TRUE
        // and the failure message carries the start error or the result code that connect_phone
        // gave.
        if (auto started = start_phone(std::move(config)); !started)
            return started;
        const int32_t result = connect_phone(PHONE_PORT);
        if (result != RESULT_OK)
            return ::testing::AssertionFailure() << "connect gave " << result;
        return ::testing::AssertionSuccess();
    }

    // Checked beyond IDENTITY_BLOCK_SIZE as well, so a write that runs past the identity block is
    // caught.
    std::array<uint8_t, 300> buffer_;

    void SetUp() override
    {
        protocol_test::SetUp();
        // buffer_ has no initializer, so every byte is set to the fill value after the base
        // fixture has set up.
        buffer_.fill(UNTOUCHED);
    }
};

// The phone is started but never connected. The query must refuse with RESULT_NO_CONNECTION, write
// no byte, and leave the phone's count of host opens at zero.
TEST_F(identity_test, without_a_connection_sends_nothing_and_leaves_the_buffer)
{
    ASSERT_TRUE(start_phone());
    EXPECT_EQ(read_phone_identity(buffer_.data()), RESULT_NO_CONNECTION);
    for (uint8_t byte : buffer_)
        ASSERT_EQ(byte, UNTOUCHED);
    EXPECT_EQ(phone_->report().host_opens, 0);
}

TEST_F(identity_test, block_in_pieces_lands_in_order_and_is_acknowledged)
{
    emulator_config config = phone_config();
    config.identity = "Q7N4-KRV-TW-Z105-0-V4_10_0 serial 0042";
    // The piece sizes 1, 99, 100 and 56 add up to 256. The block must still land whole and in
    // order however it is split.
    config.identity_pieces = {1, 99, 100, 56};
    ASSERT_TRUE(connect_to(config));

    EXPECT_EQ(read_phone_identity(buffer_.data()), RESULT_OK);
    // The array is zero-initialized before the identity text is copied in, so every block byte
    // after the text is expected to be zero.
    std::array<uint8_t, IDENTITY_BLOCK_SIZE> expected{};
    std::memcpy(expected.data(), config.identity.data(), config.identity.size());
    EXPECT_EQ(0, std::memcmp(buffer_.data(), expected.data(), IDENTITY_BLOCK_SIZE));
    for (std::size_t i = IDENTITY_BLOCK_SIZE; i < buffer_.size(); ++i)
        ASSERT_EQ(buffer_[i], UNTOUCHED) << "written past the block at " << i;
    // The acknowledgement is seen by the phone after the query returns, so the test polls the
    // report for up to 5 s.
    ASSERT_TRUE(
        phone_->wait_until([](const emulator_report& r) { return r.identity_acknowledged; }, 5s));
    const emulator_report report = phone_->report();
    EXPECT_TRUE(report.violations.empty()) << report.violations.front();
    EXPECT_NE(loader_handle.load(), NO_PORT_HANDLE) << "the connection stays open for the download";
}

struct broken_identity_case {
    const char* name;
    fault_kind kind;
    fault_step step;
    int position;
    int reply_limit_ms; // a hang-up must end the wait long before the limit
    int32_t result;     // silent phone, or the line gone
};

void PrintTo(const broken_identity_case& c, std::ostream* out)
{
    *out << c.name;
}

class identity_fails : public identity_test,
                       public ::testing::WithParamInterface<broken_identity_case>
{
};

// A phone that stops answering, or a pulled cable, ends the query and the connection.
TEST_P(identity_fails, and_closes_the_connection)
{
    const broken_identity_case& c = GetParam();
    emulator_config config = phone_config();
    emulator_fault fault;
    fault.kind = c.kind;
    fault.step = c.step;
    fault.position = c.position;
    config.faults = {fault};
    ASSERT_TRUE(connect_to(config));
    // Each case sets its own reply limit after connecting: 300 ms for the silent cases and 30000
    // ms for the pulled cable.
    set_reply_limit_ms(c.reply_limit_ms);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(read_phone_identity(buffer_.data()), c.result);
    // With a 30000 ms limit in the cable case, finishing under 10 s shows that the line loss, not
    // the limit, ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(loader_handle.load(), NO_PORT_HANDLE);
    EXPECT_FALSE(phone_->report().identity_acknowledged);
    EXPECT_EQ(close_connection(), RESULT_NO_CONNECTION) << "nothing is left to close";
}

// The three cases are: silence in place of the ready byte, silence from block byte 100 on, and a
// hang-up at block byte 100.
INSTANTIATE_TEST_SUITE_P(
    faults, identity_fails,
    ::testing::Values(broken_identity_case{"no_ready_byte", fault_kind::silence,
                                           fault_step::identity_ready, 0, 300, RESULT_PHONE_SILENT},
                      broken_identity_case{"block_stops_halfway", fault_kind::silence,
                                           fault_step::identity, 100, 300, RESULT_PHONE_SILENT},
                      broken_identity_case{"cable_pulled_in_the_block", fault_kind::hang_up,
                                           fault_step::identity, 100, 30000, RESULT_LINE_GONE}),
    [](const ::testing::TestParamInfo<broken_identity_case>& info) { return info.param.name; });

} // namespace
