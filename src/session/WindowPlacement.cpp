#include "WindowPlacement.h"

#include <algorithm>

namespace windowDesign
{

namespace
{

// The start of a span of `length` moved inside [areaStart, areaStart + areaLength):
// unchanged when it fits, otherwise the least move; never before areaStart.
int placeSpan(int start, int length, int areaStart, int areaLength)
{
    const int latestStart = areaStart + areaLength - length;
    return std::max(areaStart, std::min(start, latestStart));
}

} // namespace

ScreenRect placeInWorkArea(const ScreenRect& window, const ScreenRect& workArea)
{
    return {placeSpan(window.left, window.width, workArea.left, workArea.width),
            placeSpan(window.top, window.height, workArea.top, workArea.height), window.width,
            window.height};
}

} // namespace windowDesign
