#include "TileView.h"

#include <tuple>

namespace
{

auto fields(const TileView& tile)
{
    return std::tie(tile.key, tile.label, tile.port, tile.state, tile.detail, tile.counts,
                    tile.tone, tile.barPercent, tile.barFailed, tile.running, tile.switchedOff);
}

} // namespace

bool TileView::operator==(const TileView& other) const
{
    return fields(*this) == fields(other);
}

std::string TileView::accessibleText() const
{
    std::string text;
    for (const std::string* field : {&label, &port, &state, &detail, &counts}) {
        if (!text.empty())
            text += '\t';
        text += *field;
    }
    return text;
}
