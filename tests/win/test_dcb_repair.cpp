// The line state that a driver refused, made one it takes: valid flow-control characters
// and limits inside the queue, every other setting as it was; and the setting of a line
// state against a driver that checks it as real ones do: refused, repaired, set again.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "serial_failure.h"
#include "serial_win32_dcb.h"

namespace
{

// What another program may leave behind: XON equal to XOFF, limits beyond any queue,
// and characters that would be acted on were their flags ever set.
DCB left_behind()
{
    DCB state{};
    state.DCBlength = sizeof state;
    state.BaudRate = 921600;
    state.ByteSize = 8;
    state.Parity = NOPARITY;
    state.StopBits = ONESTOPBIT;
    state.fBinary = TRUE;
    state.fDtrControl = DTR_CONTROL_DISABLE;
    state.fRtsControl = RTS_CONTROL_DISABLE;
    state.XonChar = 0x11;
    state.XoffChar = 0x11;
    state.XonLim = 0xFFFF;
    state.XoffLim = 0xFFFF;
    state.ErrorChar = '?';
    state.EofChar = 0x1A;
    state.EvtChar = '\n';
    return state;
}

struct queue_case {
    const char* name;
    DWORD queue_size;   // as GetCommProperties tells it, 0: not told
    DWORD queue_to_fit; // the queue the limits must fit
};

class dcb_repair : public ::testing::TestWithParam<queue_case>
{
};

TEST_P(dcb_repair, gives_valid_characters_and_limits_that_fit_the_queue)
{
    const queue_case& c = GetParam();
    const DCB before = left_behind();
    DCB state = before;
    repair_refused_line_state(state, c.queue_size);

    EXPECT_EQ(static_cast<BYTE>(state.XonChar), 0x11);
    EXPECT_EQ(static_cast<BYTE>(state.XoffChar), 0x13);
    EXPECT_GT(state.XonLim, 0);
    EXPECT_GT(state.XoffLim, 0);
    EXPECT_LE(DWORD(state.XonLim) + DWORD(state.XoffLim), c.queue_to_fit);
    EXPECT_EQ(state.ErrorChar, 0);
    EXPECT_EQ(state.EofChar, 0);
    EXPECT_EQ(state.EvtChar, 0);

    // Everything the line runs with stays as it was set.
    EXPECT_EQ(state.BaudRate, before.BaudRate);
    EXPECT_EQ(state.ByteSize, before.ByteSize);
    EXPECT_EQ(state.Parity, before.Parity);
    EXPECT_EQ(state.StopBits, before.StopBits);
    EXPECT_EQ(state.fBinary, before.fBinary);
    EXPECT_EQ(state.fDtrControl, before.fDtrControl);
    EXPECT_EQ(state.fRtsControl, before.fRtsControl);
    EXPECT_EQ(state.fOutX, before.fOutX);
    EXPECT_EQ(state.fInX, before.fInX);
}

INSTANTIATE_TEST_SUITE_P(queues, dcb_repair,
                         ::testing::Values(queue_case{"usb_adapter_4096", 4096, 4096},
                                           queue_case{"not_told", 0, FALLBACK_QUEUE_SIZE},
                                           queue_case{"small_16", 16, 16},
                                           queue_case{"huge_1MiB", 1u << 20, 1u << 20}),
                         [](const ::testing::TestParamInfo<queue_case>& info) {
                             return info.param.name;
                         });

// A driver that checks the whole line state, flow-control fields included: it refuses
// XON equal to XOFF and limits beyond its queue, or (refuse_all) everything.
struct checking_driver {
    DWORD queue_size = 4096;
    BOOL tells_queue = TRUE;
    bool refuse_all = false;
    std::vector<DCB> offered;
    int properties_asked = 0;
};
checking_driver* driver = nullptr; // the one the calls below reach, set by each test

BOOL WINAPI checked_set_comm_state(HANDLE, LPDCB state)
{
    driver->offered.push_back(*state);
    const bool valid = state->XonChar != state->XoffChar &&
                       DWORD(state->XonLim) + DWORD(state->XoffLim) <= driver->queue_size;
    if (valid && !driver->refuse_all)
        return TRUE;
    // The second refusal's code differs, so that the one kept can be told apart.
    SetLastError(driver->offered.size() == 1 ? ERROR_INVALID_PARAMETER : ERROR_GEN_FAILURE);
    return FALSE;
}

BOOL WINAPI told_comm_properties(HANDLE, LPCOMMPROP properties)
{
    ++driver->properties_asked;
    properties->dwCurrentRxQueue = driver->queue_size;
    return driver->tells_queue;
}

struct setting_case {
    const char* name;
    DCB state;
    bool refuse_all;
    BOOL tells_queue;
    std::size_t expected_tries;
    bool expected_set;
};

DCB valid_state()
{
    DCB state = left_behind();
    state.XoffChar = 0x13;
    state.XonLim = 512;
    state.XoffLim = 512;
    return state;
}

class line_state_setting : public ::testing::TestWithParam<setting_case>
{
  protected:
    void SetUp() override
    {
        serial_forget_failure();
        driver = &fake;
    }
    void TearDown() override { driver = nullptr; }
    checking_driver fake;
};

TEST_P(line_state_setting, is_repaired_and_set_again_once_when_the_driver_refuses_it)
{
    const setting_case& c = GetParam();
    fake.refuse_all = c.refuse_all;
    fake.tells_queue = c.tells_queue;
    DCB state = c.state;
    const bool set = apply_line_state(
        nullptr, state, line_state_calls{checked_set_comm_state, told_comm_properties});

    EXPECT_EQ(set, c.expected_set);
    ASSERT_EQ(fake.offered.size(), c.expected_tries);
    EXPECT_EQ(fake.properties_asked, c.expected_tries > 1 ? 1 : 0);
    // The first try carries the driver's own values, the second the repaired ones.
    EXPECT_EQ(fake.offered[0].XoffChar, c.state.XoffChar);
    if (c.expected_tries > 1) {
        const DCB& retried = fake.offered[1];
        EXPECT_EQ(static_cast<BYTE>(retried.XoffChar), XOFF_CHARACTER);
        EXPECT_LE(DWORD(retried.XonLim) + DWORD(retried.XoffLim),
                  c.tells_queue ? fake.queue_size : FALLBACK_QUEUE_SIZE);
        EXPECT_EQ(retried.BaudRate, c.state.BaudRate);
    }
    const serial_failure failure = serial_last_failure();
    if (c.expected_set) {
        EXPECT_EQ(failure.call, nullptr);
    } else {
        ASSERT_NE(failure.call, nullptr);
        EXPECT_EQ(std::string(failure.call), "SetCommState");
        EXPECT_EQ(failure.code, static_cast<int>(ERROR_INVALID_PARAMETER)); // the first refusal
    }
}

INSTANTIATE_TEST_SUITE_P(
    drivers, line_state_setting,
    ::testing::Values(
        setting_case{"valid_state_taken_at_once", valid_state(), false, TRUE, 1, true},
        setting_case{"left_behind_state_repaired", left_behind(), false, TRUE, 2, true},
        setting_case{"queue_not_told", left_behind(), false, FALSE, 2, true},
        setting_case{"refused_again", left_behind(), true, TRUE, 2, false}),
    [](const ::testing::TestParamInfo<setting_case>& info) { return info.param.name; });

} // namespace
