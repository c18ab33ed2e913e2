// The window's place on screens of every size: kept where it fits, moved no further than
// needed where it does not, its title bar never off the work area.

#include <gtest/gtest.h>

#include <ostream>

#include "WindowPlacement.h"

namespace windowDesign
{
// Prints a rect as (left, top, width x height), so a failed EXPECT_EQ shows readable coordinates.
// It lives in windowDesign so that gtest finds it by argument-dependent lookup.
void PrintTo(const ScreenRect& rect, std::ostream* out)
{
    *out << "(" << rect.left << ", " << rect.top << ", " << rect.width << " x " << rect.height
         << ")";
}
} // namespace windowDesign

namespace
{

using windowDesign::placeInWorkArea;
using windowDesign::ScreenRect;

// The designed window's frame as Windows 10 draws it around the 401 x 503 client area.
constexpr ScreenRect DESIGNED{425, 119, 417, 542};

struct PlacementCase {
    const char* screen;
    ScreenRect window;
    ScreenRect workArea;
    ScreenRect expected;
};

// DESIGNED spans 425..842 across and 119..661 down, so an 842 x 661 work area keeps it in place,
// while 841 x 660 moves it one pixel each way, to 424, 118. On 800 x 560 the left becomes 800 -
// 417 = 383 and the top 560 - 542 = 18. A screen at -1280 puts its right edge at 0, which gives a
// left of -417.
const PlacementCase CASES[] = {
    {"1920 x 1080, task bar below", DESIGNED, {0, 0, 1920, 1040}, DESIGNED},
    {"1024 x 768, task bar below", DESIGNED, {0, 0, 1024, 728}, DESIGNED},
    {"fits exactly at the right and bottom edges", DESIGNED, {0, 0, 842, 661}, DESIGNED},
    {"one pixel too narrow and too low", DESIGNED, {0, 0, 841, 660}, {424, 118, 417, 542}},
    {"1366 x 768 at 125 % (1093 x 614), task bar below",
     DESIGNED,
     {0, 0, 1093, 582},
     {425, 40, 417, 542}},
    {"800 x 600, task bar below", DESIGNED, {0, 0, 800, 560}, {383, 18, 417, 542}},
    {"800 x 600, task bar above", DESIGNED, {0, 40, 800, 560}, {383, 58, 417, 542}},
    {"800 x 600 without a task bar", DESIGNED, {0, 0, 800, 600}, {383, 58, 417, 542}},
    {"task bar on the left, wide enough", DESIGNED, {500, 0, 1420, 1080}, {500, 119, 417, 542}},
    {"640 x 480: the title bar stays on the screen",
     DESIGNED,
     {0, 0, 640, 440},
     {223, 0, 417, 542}},
    {"smaller than the window both ways", DESIGNED, {0, 0, 400, 300}, {0, 0, 417, 542}},
    {"a screen left of the primary one", DESIGNED, {-1280, 0, 1280, 984}, {-417, 119, 417, 542}},
    {"a screen right of the primary one", DESIGNED, {1920, 0, 1280, 984}, {1920, 119, 417, 542}},
    {"a window left above the screen moves down and right",
     {-50, -20, 417, 542},
     {0, 0, 1024, 728},
     {0, 0, 417, 542}},
};

// When the work area is shorter than the window, as in 640 x 440, the top is held at the area's
// top instead of the bottom edge, so the title bar stays on the screen.
class WindowPlacement : public ::testing::TestWithParam<PlacementCase>
{
};

TEST_P(WindowPlacement, LiesInsideTheWorkAreaOrKeepsItsPlace)
{
    const PlacementCase& row = GetParam();
    // The screen text goes into the failure message to show which row failed.
    EXPECT_EQ(placeInWorkArea(row.window, row.workArea), row.expected) << row.screen;
}

// gtest names allow only letters, digits and underscores, which the screen texts break, so rows
// are named by their index.
INSTANTIATE_TEST_SUITE_P(Screens, WindowPlacement, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) {
                             return "row" + std::to_string(info.index);
                         });

} // namespace
