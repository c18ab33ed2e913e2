#pragma once

// Where the bench window puts its header and its tiles: tiles of one size in rows that
// reflow to the window's width, at the window's DPI. Plain arithmetic, no window calls.

#include <vector>

namespace tileLayout
{

struct Box {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Box& other) const
    {
        return left == other.left && top == other.top && width == other.width &&
               height == other.height;
    }
};

// Sizes at 96 pixels per inch; scaled() gives them at the window's DPI.
constexpr int MARGIN = 8;
constexpr int GAP = 8;
constexpr int TILE_WIDTH = 236;
constexpr int TILE_HEIGHT = 152;
constexpr int ROW_HEIGHT = 24; // a header row: buttons, fields, texts
constexpr int HEADER_ROWS = 3;

int scaled(int pixelsAt96, int dpi);

// The header's height above the first row of tiles.
int headerHeight(int dpi);

// How many tiles side by side in a client area `clientWidth` wide (at least one).
int columnsFor(int clientWidth, int dpi);

// Each tile's box in the scrolled area below the header, row by row from the top left.
std::vector<Box> tileBoxes(int tileCount, int clientWidth, int dpi);

// The height the tiles take below the header (0 without tiles).
int tilesHeight(int tileCount, int clientWidth, int dpi);

// The smallest client area that shows the header and `tileCount` tiles in `columns`
// columns without scrolling.
Box clientFor(int tileCount, int columns, int dpi);

} // namespace tileLayout
