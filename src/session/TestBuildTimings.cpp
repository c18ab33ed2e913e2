/*
 * Sets the engine's reply limit, its count of final reply reads and its probe period to the test
 * builds' values.
 */
#include "TestBuildTimings.h"

#include <cstdlib>

#include "connect.h"
#include "download.h"
#include "link.h"

namespace
{

constexpr int TEST_REPLY_LIMIT_MS = 3000;
constexpr int TEST_PROBE_PERIOD_US = 2000;
constexpr int TEST_FINAL_REPLY_READS = 100; // about 3.3 s

} // namespace

void useTestBuildTimings()
{
    set_reply_limit_ms(TEST_REPLY_LIMIT_MS);
    set_final_reply_reads(TEST_FINAL_REPLY_READS);
    // When this variable is set, its value replaces the probe period; atoi turns text that is not
    // a number into 0.
    const char* probePeriod = std::getenv("Q7N4_TEST_PROBE_PERIOD_US");
    set_probe_period_us(probePeriod != nullptr ? std::atoi(probePeriod) : TEST_PROBE_PERIOD_US);
}
