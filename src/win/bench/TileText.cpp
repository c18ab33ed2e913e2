/*
 * Turns the station core's snapshot into the words, colours and bars the bench window draws.
 * benchView builds the header lines and calls tileView once per slot, in the snapshot's order.
 * tileView picks each tile's tone and lines from its slot's state. Outside setup, writing, port
 * problems and cable-out, it keeps the last phone's outcome on the tile.
 */
#include "TileText.h"

#include <cmath>
#include <cstdio>

#include "BenchWords.h"

namespace
{

// Whole percent, truncated: 250 of 1000 gives 25, 999 of 1000 gives 99. A zero whole gives 0
// instead of dividing by zero.
int percentOf(uint64_t part, uint64_t whole)
{
    return whole == 0 ? 0 : static_cast<int>(part * 100 / whole);
}

// The last phone as the tile keeps it: its identity and how long it took.
std::string phoneLine(const PhoneEnd& end)
{
    // Without an identity only the duration shows, "1:05" for 65 s; with one, the identity comes
    // first, then three spaces.
    return end.identity.empty() ? clockText(end.seconds)
                                : end.identity + "   " + clockText(end.seconds);
}

// Groups of three digits: "4,194,304".
std::string grouped(uint64_t value)
{
    std::string digits = std::to_string(value);
    // Commas go in from the right, so each insert leaves the earlier positions valid. "4194304"
    // gets one at 4, then one at 1, and the loop ends at -2. Three digits or fewer get none.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

} // namespace

std::string clockText(double seconds)
{
    // Negative times show as 0:00. Rounding is to the nearest second, so 12.4 s prints "0:12" and
    // 3725 s prints "1:02:05".
    const long whole = std::lround(std::max(seconds, 0.0));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos)
        return ".";
    // A slash at the very start is kept, so "/b.csv" gives "/" and not an empty folder.
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// Fields every state shares are copied first. Whatever the switch leaves alone keeps the TileView
// defaults: idle tone, no bar, empty text.
TileView tileView(const SlotSnapshot& slot, int language)
{
    TileView tile;
    tile.key = slot.key;
    tile.label = slot.label;
    tile.port = slot.port;
    tile.running = slot.started;
    tile.switchedOff = !slot.enabled;
    tile.state = slotStateWords(slot.state, language);
    tile.counts = benchWordWith(BenchWord::countsTile, language,
                                {std::to_string(slot.updated), std::to_string(slot.failed)});
    const bool hasEnd = !slot.lastPhone.outcome.empty();
    switch (slot.state) {
    case SlotState::off:
    case SlotState::cableOut:
        tile.tone = TileTone::out;
        break;
    case SlotState::connecting:
    case SlotState::checkingPhone:
        tile.tone = TileTone::writing;
        tile.detail = slot.stateText;
        tile.phone = slot.identity;
        break;
    case SlotState::writing: {
        tile.tone = TileTone::writing;
        tile.barPercent = percentOf(slot.bytesWritten, slot.bytesTotal);
        // The percent joins the state words, so a slot at 250 of 1000 bytes ends its state with "
        // 25 %".
        tile.state += " " + std::to_string(tile.barPercent) + " %";
        tile.detail = benchWordWith(BenchWord::timeLeft, language, {clockText(slot.secondsLeft)});
        tile.phone = slot.identity;
        break;
    }
    case SlotState::portProblem:
        tile.tone = TileTone::port;
        tile.detail = slot.stateText;
        break;
    default:
        // Waiting, stopped, stopping, updated, failed: the last phone's end stays on the
        // tile, in its colour, until the next phone starts.
        if (hasEnd) {
            tile.tone = slot.lastPhone.updated ? TileTone::updated : TileTone::failed;
            tile.detail = slot.lastPhone.words;
            tile.phone = phoneLine(slot.lastPhone);
            // An updated phone shows a full bar. A failed one shows how far it got, block 2 of 4
            // giving 50, drawn as failed.
            tile.barPercent = slot.lastPhone.updated
                                  ? 100
                                  : percentOf(static_cast<uint64_t>(slot.lastPhone.block),
                                              static_cast<uint64_t>(slot.lastPhone.blocks));
            tile.barFailed = !slot.lastPhone.updated;
        } else {
            tile.detail = slot.stateText;
        }
        break;
    }
    return tile;
}

BenchView benchView(const StationSnapshot& snapshot, int language)
{
    BenchView view;
    const FirmwareFacts& firmware = snapshot.firmware;
    // There are three cases: not yet checked, refused with the core's reason, or passed with name,
    // grouped size and hash.
    if (!firmware.checked)
        view.firmware = benchWord(BenchWord::checkingFirmware, language);
    else if (!firmware.passed)
        view.firmware = firmware.problem;
    else
        view.firmware = firmware.name + "   " +
                        benchWordWith(BenchWord::bytes, language, {grouped(firmware.size)}) +
                        "   SHA-256 " + firmware.sha256;
    view.firmwareUsable = firmware.checked && firmware.passed;
    const StationTotals& totals = snapshot.totals;
    view.counts = benchWordWith(BenchWord::counts, language,
                                {std::to_string(totals.updated), std::to_string(totals.failed),
                                 std::to_string(totals.beingWritten)});
    // What is left shows only when a target is set.
    if (totals.target > 0)
        view.counts +=
            "   " + benchWordWith(BenchWord::countsLeft, language, {std::to_string(totals.left)});
    // No record path leaves both the folder and its line empty.
    view.recordFolder = snapshot.record.path.empty() ? std::string()
                                                     : folderOf(snapshot.record.path);
    view.recordLine = view.recordFolder;
    if (!snapshot.record.problem.empty())
        view.recordLine += "   " + benchWordWith(BenchWord::linesWaiting, language,
                                                 {std::to_string(snapshot.record.linesWaiting),
                                                  snapshot.record.problem});
    view.anyPhone = snapshot.anyPhone;
    view.writeLimit = snapshot.writeLimit;
    view.target = totals.target;
    view.anyRunning = snapshot.running;
    view.tiles.reserve(snapshot.slots.size());
    for (const SlotSnapshot& slot : snapshot.slots)
        view.tiles.push_back(tileView(slot, language));
    return view;
}
