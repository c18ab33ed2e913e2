/*
 * Compares every field of two tiles. TileModel::show relies on it to skip redrawing unchanged
 * rows, so a field not compared here would not trigger a redraw.
 */
#include "TileView.h"

bool TileView::operator==(const TileView& other) const
{
    return key == other.key && label == other.label && port == other.port &&
           location == other.location && state == other.state && detail == other.detail &&
           tone == other.tone && permille == other.permille && timeLeft == other.timeLeft &&
           identity == other.identity && outcome == other.outcome && duration == other.duration &&
           updated == other.updated && failed == other.failed && enabled == other.enabled &&
           running == other.running;
}
