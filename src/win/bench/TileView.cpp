#include "TileView.h"

#include <tuple>

namespace
{

auto fields(const TileView& tile)
{
    return std::tie(tile.key, tile.label, tile.port, tile.state, tile.detail, tile.counts,
                    tile.phone, tile.tone, tile.barPercent, tile.barFailed, tile.running, tile.switchedOff);
}

} // namespace

bool TileView::operator==(const TileView& other) const
{
    return fields(*this) == fields(other);
}

std::string TileView::accessibleText() const
{
    // Every field in its place, an empty one too: a reader counts the tabs.
    return label + '\t' + port + '\t' + state + '\t' + detail + '\t' + counts + '\t' + phone;
}
