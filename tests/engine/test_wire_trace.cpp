// The wire trace sink: it sees every byte the link layer moves, in order, with the port's
// openings at their line speeds; unregistered, it sees nothing.

#include <string>
#include <vector>

#include "protocol_phone.h"
#include "result_codes.h"
#include "wire_trace.h"

namespace
{

using namespace std::chrono_literals;

// What the sink saw, as short words: "open 115200", "send 41 54", "recv b0", "close".
std::vector<std::string> seen;

// Turns each event into one word, with bytes as lower-case two-digit hex each preceded by a space:
// the bytes 0x41 0x54 sent become "send 41 54".
void collect(const wire_event& event)
{
    std::string word;
    switch (event.kind) {
    case wire_event_kind::opened:
        word = "open " + std::to_string(event.line_speed);
        break;
    case wire_event_kind::closed:
        word = "close";
        break;
    case wire_event_kind::sent:
    case wire_event_kind::received:
        word = event.kind == wire_event_kind::sent ? "send" : "recv";
        for (std::size_t i = 0; i < event.count; ++i) {
            // The buffer holds four characters: the space, two hex digits and the terminator.
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", event.bytes[i]);
            word += hex;
        }
        break;
    }
    seen.push_back(word);
}

class wire_trace_test : public protocol_test
{
  protected:
    void SetUp() override
    {
        protocol_test::SetUp();
        seen.clear();
    }
    void TearDown() override
    {
        // The sink is cleared before the base teardown, so that collect stays registered for no
        // later test.
        set_wire_trace_sink(nullptr);
        protocol_test::TearDown();
    }
};

TEST_F(wire_trace_test, sees_the_connect_as_the_line_carries_it)
{
    ASSERT_TRUE(start_phone());
    set_wire_trace_sink(collect);
    ASSERT_EQ(connect_phone(PHONE_PORT), RESULT_OK);

    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(seen[0], "open 115200");
    EXPECT_EQ(seen[1], "send 41 54");
    EXPECT_EQ(seen[2], "recv b0");
    EXPECT_EQ(seen[3], "send 30");
    std::size_t boot_loader_bytes = 0;
    // The boot loader goes out in 8-byte pieces, each word being "send" plus 8 × " xx", 28
    // characters in all. Counting starts at index 6, leaving seen[4] and seen[5] unchecked, and
    // ends at the first word of another length.
    std::size_t at = 6;
    for (; at < seen.size() && seen[at].size() == 4 + 3 * 8; ++at)
        boot_loader_bytes += 8;
    EXPECT_EQ(boot_loader_bytes, boot_code_length);
    const std::vector<std::string> rest(seen.begin() + static_cast<long>(at), seen.end());
    const std::vector<std::string> expected = {"send xor", "recv b1", "close",   "open 921600",
                                               "send 20",  "send aa", "recv 55", "send 77"};
    // The byte after the loader is the XOR of every boot-code byte, so the placeholder "send xor"
    // is replaced by its actual value.
    uint8_t check = 0;
    for (uint32_t i = 0; i < boot_code_length; ++i)
        check ^= boot_code[i];
    char first[8];
    std::snprintf(first, sizeof first, "send %02x", check);
    std::vector<std::string> want = expected;
    want[0] = first;
    EXPECT_EQ(rest, want);
}

TEST_F(wire_trace_test, without_a_sink_nothing_is_seen)
{
    ASSERT_TRUE(start_phone());
    set_wire_trace_sink(collect);
    // Registering and then clearing the sink must leave none behind.
    set_wire_trace_sink(nullptr);
    ASSERT_EQ(connect_phone(PHONE_PORT), RESULT_OK);
    EXPECT_TRUE(seen.empty());
}

} // namespace
