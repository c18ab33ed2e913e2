#include "SlotTiles.h"

#include <QFileInfo>
#include <cmath>

#include "BenchWords.h"

namespace
{

QString text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

TileView::Tone toneOf(const SlotSnapshot& slot)
{
    switch (slot.state) {
    case SlotState::off:
        return TileView::Tone::switchedOff;
    case SlotState::cableOut:
        return TileView::Tone::cableOut;
    case SlotState::portProblem:
        return TileView::Tone::portProblem;
    case SlotState::connecting:
    case SlotState::checkingPhone:
    case SlotState::writing:
    case SlotState::stopping:
        return TileView::Tone::working;
    case SlotState::updated:
        return TileView::Tone::updated;
    case SlotState::failed:
        return TileView::Tone::failed;
    case SlotState::stopped:
    case SlotState::waitingForTurn:
    case SlotState::waitingForPhone:
        break;
    }
    // Waiting for the next phone: the last phone's end stays on the tile, in its colour,
    // until the next phone starts.
    if (slot.lastPhone.outcome.empty())
        return TileView::Tone::waiting;
    return slot.lastPhone.updated ? TileView::Tone::updated : TileView::Tone::failed;
}

int permilleOf(const SlotSnapshot& slot)
{
    if (slot.bytesTotal == 0)
        return -1;
    const uint64_t done = std::min(slot.bytesWritten, slot.bytesTotal);
    return static_cast<int>(done * 1000 / slot.bytesTotal);
}

// The clock of a record's local time ("2026-12-14T01:22:05+00:00" gives "01:22:05").
QString timeOfDay(const std::string& localTime)
{
    const auto at = localTime.find('T');
    return at == std::string::npos ? text(localTime) : text(localTime.substr(at + 1, 8));
}

} // namespace

QString clockText(double seconds)
{
    const long whole = std::lround(std::max(0.0, seconds));
    const long hours = whole / 3600, minutes = whole / 60 % 60, rest = whole % 60;
    if (hours > 0)
        return QString("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QChar('0'))
            .arg(rest, 2, 10, QChar('0'));
    return QString("%1:%2").arg(minutes).arg(rest, 2, 10, QChar('0'));
}

TileView tileOf(const SlotSnapshot& slot, int language)
{
    TileView tile;
    tile.key = text(slot.key);
    tile.label = text(slot.label);
    // A device path by its name, as the system's tools show it ("ttyUSB3"); the socket
    // is in the tile's tool tip.
    tile.port = QFileInfo(text(slot.port)).fileName();
    tile.location = text(slot.location);
    tile.tone = toneOf(slot);
    tile.enabled = slot.enabled;
    tile.running = slot.started;
    tile.updated = slot.updated;
    tile.failed = slot.failed;

    tile.state = QString::fromUtf8(slotStateWords(slot.state, language));
    const bool writing = slot.state == SlotState::writing;
    if (writing && slot.bytesTotal > 0)
        tile.state += QString(" %1 %").arg(permilleOf(slot) / 10);
    // The port's own words say what is wrong with it; for the other states the words
    // above and the phone's lines below say it all.
    if (slot.state == SlotState::portProblem)
        tile.detail = text(slot.stateText);

    const bool phoneOn = slotHasPhone(slot.state) || slot.state == SlotState::stopping;
    if (phoneOn) {
        tile.permille = permilleOf(slot);
        if (writing && slot.bytesPerSecond > 0)
            tile.timeLeft = QString::fromUtf8(benchWord(BenchWord::timeLeft, language))
                                .arg(clockText(slot.secondsLeft));
        tile.identity = text(slot.identity);
    } else if (!slot.lastPhone.outcome.empty()) {
        const PhoneEnd& end = slot.lastPhone;
        tile.identity = text(end.identity);
        // A space that never breaks: the mark stays with the words it marks.
        tile.outcome = QString::fromUtf8(end.updated ? "✔\u00a0" : "✘\u00a0") + text(end.words);
        tile.duration = clockText(end.seconds) + "  ·  " + timeOfDay(end.localTime);
        // The bar is by bytes, which the phone's end does not keep (its blocks are the
        // image's, not the bytes written): full for an updated phone, none otherwise.
        if (end.updated)
            tile.permille = 1000;
    }
    return tile;
}

std::vector<TileView> tilesOf(const StationSnapshot& snapshot, int language)
{
    std::vector<TileView> tiles;
    tiles.reserve(snapshot.slots.size());
    for (const SlotSnapshot& slot : snapshot.slots)
        tiles.push_back(tileOf(slot, language));
    return tiles;
}

BenchTotals totalsOf(const StationSnapshot& snapshot)
{
    BenchTotals totals;
    totals.updated = snapshot.totals.updated;
    totals.failed = snapshot.totals.failed;
    totals.writing = snapshot.totals.beingWritten;
    totals.leftToTarget = snapshot.totals.target > 0 ? snapshot.totals.left : -1;
    totals.anyFlasherRunning = snapshot.running;
    return totals;
}
