/*
 * Turns the 96-DPI sizes into pixels. From them it gives the header's height, the column count,
 * each tile's box, the tiles' total height and a client size that fits them.
 */
#include "TileLayout.h"

#include <algorithm>

namespace tileLayout
{

int scaled(int pixelsAt96, int dpi)
{
    // Rounds to nearest: 7 pixels at 120 DPI is 8.75, and (840 + 48) / 96 gives 9.
    return (pixelsAt96 * dpi + 48) / 96;
}

int headerHeight(int dpi)
{
    return scaled(MARGIN + HEADER_ROWS * (ROW_HEIGHT + GAP), dpi);
}

int columnsFor(int clientWidth, int dpi)
{
    const int step = scaled(TILE_WIDTH + GAP, dpi);
    // Counts columns with a left margin and gaps between them but no right margin. At 96 DPI each
    // column costs 244, so a width of 976 gives 4 and 975 gives 3.
    return std::max(1, (clientWidth - scaled(MARGIN, dpi) + scaled(GAP, dpi)) / step);
}

std::vector<Box> tileBoxes(int tileCount, int clientWidth, int dpi)
{
    const int columns = columnsFor(clientWidth, dpi);
    const int width = scaled(TILE_WIDTH, dpi), height = scaled(TILE_HEIGHT, dpi);
    const int margin = scaled(MARGIN, dpi), gap = scaled(GAP, dpi);
    std::vector<Box> boxes;
    boxes.reserve(static_cast<std::size_t>(std::max(tileCount, 0)));
    for (int index = 0; index < tileCount; ++index) {
        const int column = index % columns, row = index / columns;
        // Tops start at 0, the scrolled area's top. At 96 DPI with 4 columns, tile 5 sits in
        // column 1, row 1, at 252, 160.
        boxes.push_back({margin + column * (width + gap), row * (height + gap), width, height});
    }
    return boxes;
}

int tilesHeight(int tileCount, int clientWidth, int dpi)
{
    if (tileCount <= 0)
        return 0;
    const int columns = columnsFor(clientWidth, dpi);
    const int rows = (tileCount + columns - 1) / columns;
    // The rows plus one bottom margin: 5 tiles in 4 columns at 96 DPI give 2 × 160 + 8 = 328.
    return rows * scaled(TILE_HEIGHT + GAP, dpi) + scaled(MARGIN, dpi);
}

Box clientFor(int tileCount, int columns, int dpi)
{
    columns = std::max(columns, 1);
    // The last gap serves as the right margin: 4 columns at 96 DPI need 8 + 4 × 244 = 984.
    const int width = scaled(MARGIN + columns * (TILE_WIDTH + GAP), dpi);
    // At least one row, so even with no tiles the client keeps room for one.
    const int rows = std::max(1, (tileCount + columns - 1) / columns);
    const int height = headerHeight(dpi) + rows * scaled(TILE_HEIGHT + GAP, dpi) +
                       scaled(MARGIN, dpi);
    return {0, 0, width, height};
}

} // namespace tileLayout
