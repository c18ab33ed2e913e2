/*
 * Shrinks the instructions' text height one pixel at a time, starting at the design's height,
 * until the caller's test says the longest line fits.
 */
#include "MemoFit.h"

#include "WindowDesign.h"

int fallbackMemoHeight(const std::function<bool(int height)>& fitsAt)
{
    int height = windowDesign::FONT_HEIGHT;
    // If nothing fits, the loop stops at MEMO_SMALLEST_HEIGHT without testing it, and that height
    // is returned anyway.
    while (height > MEMO_SMALLEST_HEIGHT && !fitsAt(height))
        --height;
    return height;
}
