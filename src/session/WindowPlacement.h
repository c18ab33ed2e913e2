#pragma once

// Where the window goes on the user's screen: at its designed place when that lies
// inside the screen's work area (the screen without task bars and panels), otherwise
// moved, no further than needed, to lie inside it. Both windows ask their toolkit for
// the work area and apply the rectangle this returns.

namespace windowDesign
{

// A rectangle in screen pixels: the window's outer frame, or a work area.
struct ScreenRect {
    int left;
    int top;
    int width;
    int height;

    bool operator==(const ScreenRect& other) const
    {
        return left == other.left && top == other.top && width == other.width &&
               height == other.height;
    }
};

// The window's frame moved inside the work area along each direction in which it
// sticks out; its size is kept. A window larger than the work area keeps its top-left
// corner (the title bar with the close box) on the work area.
ScreenRect placeInWorkArea(const ScreenRect& window, const ScreenRect& workArea);

} // namespace windowDesign
