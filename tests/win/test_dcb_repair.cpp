// The line state that a driver refused, made one it takes: valid flow-control characters
// and limits inside the queue, every other setting as it was.

#include <gtest/gtest.h>

#include <windows.h>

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

} // namespace
