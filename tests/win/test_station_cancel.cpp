// Windows: a station's requests to one flasher through the flasher's semaphore. Each one
// counts, however close together they come, and one passed before the flasher watches
// waits for it.

#include "station_cancel_win32.h"

#include <gtest/gtest.h>

TEST(StationCancel, EachRequestIsHeardOnceAndNoneIsLost)
{
    // This process stands for the flasher: the semaphore is named by its id.
    const HANDLE station = createStationCancel(GetCurrentProcessId());
    ASSERT_NE(station, nullptr);
    passStationCancel(station); // before the flasher watches
    passStationCancel(station); // a second Ctrl-C right after the first
    const HANDLE flasher = openStationCancel();
    ASSERT_NE(flasher, nullptr);
    EXPECT_EQ(WaitForSingleObject(flasher, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(flasher, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(flasher, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    passStationCancel(station);
    EXPECT_EQ(WaitForSingleObject(flasher, 0), WAIT_OBJECT_0);
    CloseHandle(flasher);
    CloseHandle(station);
}
