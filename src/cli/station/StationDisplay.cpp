#include "StationDisplay.h"

#include <chrono>
#include <cstdio>

#include "JsonFields.h"
#include "JsonText.h"
#include "Terminal.h"
#include "TextWidth.h"

namespace
{

constexpr auto REDRAW_PERIOD = std::chrono::milliseconds(250);

// "01:23:45" of a record's time ("2026-12-14T01:23:45+0100").
std::string clockTime(const std::string& localTime)
{
    return localTime.size() >= 19 ? localTime.substr(11, 8) : localTime;
}

std::size_t portWidthOf(const StationSnapshot& view)
{
    std::size_t width = 4;
    for (const SlotSnapshot& slot : view.slots)
        width = std::max(width, slot.port.size());
    return std::min<std::size_t>(width, 20);
}

} // namespace

std::string tableLine(const SlotSnapshot& slot, bool continuous, std::size_t portWidth)
{
    std::string row;
    char part[128];
    if (continuous) {
        std::snprintf(part, sizeof part, "%3d updated %3d failed  ", slot.updated, slot.failed);
        row += part;
    }
    const std::string stage = slot.stage.empty() ? "starting" : slot.stage;
    std::snprintf(part, sizeof part, "%-*s %-11s ", static_cast<int>(portWidth), slot.port.c_str(),
                  stage.c_str());
    row += part;
    // The failure this slot keeps comes before the figures: at 80 columns its cause shows.
    if (slot.hasFailure) {
        const PhoneEnd& failed = slot.lastFailure.end;
        row += "FAILED " + clockTime(failed.localTime) + " " +
               (failed.partlyWritten ? "PARTLY WRITTEN " : "") + failed.outcome + "  ";
    }
    const bool live = slot.state == SlotState::writing && slot.bytesTotal > 0;
    if (live) {
        std::snprintf(part, sizeof part, "%3.0f%% %.0f KiB/s  ",
                      100.0 * static_cast<double>(slot.bytesWritten) /
                          static_cast<double>(slot.bytesTotal),
                      slot.bytesPerSecond / 1024.0);
        row += part;
    }
    // The words: the kept failure's (what to do), else the flasher's latest.
    row += slot.hasFailure ? slot.lastFailure.end.words : slot.stateText;
    if (!slot.label.empty() || !slot.location.empty()) {
        // The slot last: the columns before it stay where they are.
        row += "  [" + (slot.label.empty() ? slot.location : slot.label) + "]";
    }
    return row;
}

std::string taggedJsonLine(const std::string& port, const std::string& label,
                           const std::string& raw)
{
    JsonObject tagged;
    tagged[json_field::port] = port;
    if (!label.empty())
        tagged[json_field::label] = label;
    JsonObject own;
    if (!readJsonObject(raw, own)) {
        own = JsonObject();
        own[json_field::event] = json_event::message;
        own[json_field::text] = raw;
    }
    for (const auto& [name, value] : own.items())
        tagged[name] = value;
    return jsonLine(tagged);
}

void StationDisplay::line(const SlotSnapshot& slot, const std::string& raw)
{
    if (json_) {
        std::printf("%s\n", taggedJsonLine(slot.port, slot.label, raw).c_str());
        std::fflush(stdout);
        return;
    }
    std::string& shown = shownStage_[slot.key];
    if (!terminal_ && slot.stage != shown) {
        // Plain lines only when a phone moves on: eight phones' blocks would flood them.
        shown = slot.stage;
        std::printf("%s\n", tableLine(slot, continuous_, slot.port.size()).c_str());
        std::fflush(stdout);
    }
}

void StationDisplay::redraw(const StationSnapshot& view, bool force)
{
    if (!terminal_ || json_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < REDRAW_PERIOD)
        return;
    lastDraw_ = now;
    std::string out;
    if (drawnRows_ > 0)
        out += "\033[" + std::to_string(drawnRows_) + "A";
    // One row each, whatever the width: a row that wraps would break the redraw.
    const int columns = terminalColumns() - 1;
    const std::size_t portWidth = portWidthOf(view);
    for (const SlotSnapshot& slot : view.slots)
        out += "\r" + fitToWidth(tableLine(slot, continuous_, portWidth), columns) + "\033[K\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    drawnRows_ = static_cast<int>(view.slots.size());
}

void StationDisplay::notice(const std::string& text)
{
    std::fflush(stdout);
    std::fprintf(stderr, "q7n4-station: %s\n", text.c_str());
    std::fflush(stderr);
    drawnRows_ = 0; // the table is drawn again below the sentence
}
