// Port names to port table entries.

#include <cctype>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "link.h"

namespace
{

// Checks that port_index maps "COM" followed by a digit from 1 to 9 onto that digit's port_table
// entry, judging only the first four characters, and gives NO_PORT_INDEX for any other name or for
// null. It also checks that check_result treats only 0 as failure and that the reply limit starts
// at 60000 ms and can be changed.
struct name_case {
    const char* name;
    int index;
};

// Lets gtest print a case as "COM10" -> 1 in failure messages.
void PrintTo(const name_case& c, std::ostream* out)
{
    *out << '"' << c.name << "\" -> " << c.index;
}

class PortIndex : public testing::TestWithParam<name_case>
{
};

TEST_P(PortIndex, FoldsNamesOntoTheFirstFourCharacters)
{
    EXPECT_EQ(port_index(GetParam().name), GetParam().index) << '"' << GetParam().name << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Names, PortIndex,
    testing::Values(name_case{"COM1", 1}, name_case{"COM4", 4}, name_case{"COM9", 9},
                    // Two-digit ports share the entry of their first digit.
                    name_case{"COM10", 1}, name_case{"COM19", 1}, name_case{"COM20", 2},
                    name_case{"COM49", 4}, name_case{"COM50", 5},
                    // Names without an entry.
                    name_case{"COM0", NO_PORT_INDEX}, name_case{"COM", NO_PORT_INDEX},
                    name_case{"com3", NO_PORT_INDEX}, name_case{"Com3", NO_PORT_INDEX},
                    name_case{"LPT1", NO_PORT_INDEX}, name_case{"", NO_PORT_INDEX},
                    name_case{" COM3", NO_PORT_INDEX}, name_case{"COMx", NO_PORT_INDEX}),
    [](const testing::TestParamInfo<name_case>& info) {
        // The test name is the expected index followed by the name's letters and digits, e.g.
        // "COM10" becomes 1_COM10; spaces and other characters are dropped so the name stays a
        // valid identifier.
        std::string label = std::to_string(info.index) + "_";
        for (const char* at = info.param.name; *at != '\0'; ++at)
            if (std::isalnum(static_cast<unsigned char>(*at)))
                label += *at;
        return label;
    });

TEST(PortIndexNull, NoNameHasNoEntry)
{
    EXPECT_EQ(port_index(nullptr), NO_PORT_INDEX);
}

TEST(CheckResult, ZeroIsFailureAnythingElseSuccess)
{
    EXPECT_FALSE(check_result(0));
    EXPECT_TRUE(check_result(1));
    EXPECT_TRUE(check_result(-1));
}

TEST(ReplyLimit, StartsAtSixtySecondsAndCanBeSet)
{
    EXPECT_EQ(reply_limit_ms(), 60000);
    set_reply_limit_ms(250);
    EXPECT_EQ(reply_limit_ms(), 250);
    // Restores the default so later tests again see 60000.
    set_reply_limit_ms(DEFAULT_REPLY_LIMIT_MS);
}

} // namespace
