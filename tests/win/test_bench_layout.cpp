// The bench window's tile layout: 8 tiles fit a 1024 x 768 screen, tiles reflow to the
// width without overlapping or leaving the window, and scale with the DPI.

#include <gtest/gtest.h>

#include "TileLayout.h"

namespace
{

using tileLayout::Box;

bool overlap(const Box& a, const Box& b)
{
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

// The client area of a maximised window on 1024 x 768 at 96 DPI: the caption (about 23
// pixels), the frame and a 40-pixel taskbar taken off.
constexpr int CLIENT_1024_WIDTH = 1008, CLIENT_1024_HEIGHT = 690;

TEST(BenchLayout, EightTilesFitA1024By768Screen)
{
    const Box wanted = tileLayout::clientFor(8, 4, 96);
    EXPECT_LE(wanted.width, CLIENT_1024_WIDTH);
    EXPECT_LE(wanted.height, CLIENT_1024_HEIGHT);
    const std::vector<Box> boxes = tileLayout::tileBoxes(8, CLIENT_1024_WIDTH, 96);
    const int header = tileLayout::headerHeight(96);
    for (const Box& box : boxes) {
        EXPECT_LE(box.left + box.width, CLIENT_1024_WIDTH);
        EXPECT_LE(header + box.top + box.height, CLIENT_1024_HEIGHT);
    }
    EXPECT_EQ(header + tileLayout::tilesHeight(8, CLIENT_1024_WIDTH, 96), wanted.height);
}

TEST(BenchLayout, TilesReflowToTheWidthWithoutOverlap)
{
    // width, dpi, columns expected
    const struct {
        int width, dpi, columns;
    } rows[] = {{1008, 96, 4}, {760, 96, 3}, {500, 96, 2}, {300, 96, 1}, {100, 96, 1},
                {1008, 144, 2}, {1500, 144, 4}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + " px at " + std::to_string(row.dpi) + " dpi");
        EXPECT_EQ(tileLayout::columnsFor(row.width, row.dpi), row.columns);
        const std::vector<Box> boxes = tileLayout::tileBoxes(9, row.width, row.dpi);
        ASSERT_EQ(boxes.size(), 9u);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].width, tileLayout::scaled(tileLayout::TILE_WIDTH, row.dpi));
            // Inside the window wherever one column fits.
            if (row.width >= tileLayout::clientFor(1, 1, row.dpi).width) {
                EXPECT_LE(boxes[i].left + boxes[i].width, row.width);
            }
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_FALSE(overlap(boxes[i], boxes[j])) << "tiles " << j << " and " << i;
        }
        // Row by row: the first tile of the second row under the first tile.
        const Box& underFirst = boxes[static_cast<std::size_t>(row.columns)];
        EXPECT_EQ(underFirst.left, boxes[0].left);
        EXPECT_GT(underFirst.top, boxes[0].top);
    }
}

} // namespace
