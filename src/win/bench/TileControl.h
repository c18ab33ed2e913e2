#pragma once

// One tile of the bench window: a focusable child window that paints a slot's label,
// port, state, detail and counts in its state's colour, over a progress control of its
// own. It tells the top-level window about Enter, space, F2, the context menu key and
// the mouse with WM_COMMAND (TILE_TOGGLE, TILE_RENAME, TILE_MENU from its id).

#include <windows.h>

#include "TileView.h"

namespace tileControl
{

bool registerClass(HINSTANCE instance);

// A new tile, hidden until placed. The fonts are the window's (bold for the label).
HWND create(HWND parent, HINSTANCE instance, int id);

// Shows the view; repaints the tile only when it differs from the one shown.
void show(HWND tile, const TileView& view);

// The fonts the tile paints with and its bar's height, at the window's DPI.
void setFonts(HWND tile, HFONT bold, HFONT regular, int dpi);

// The label's area inside the tile (where the window puts its label box), in the tile's
// own coordinates.
RECT labelArea(HWND tile);

} // namespace tileControl
