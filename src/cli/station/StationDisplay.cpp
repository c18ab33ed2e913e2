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
}

std::string tableLine(const RunningPhone& running, bool continuous)
{
    if (!continuous)
        return running.phone.statusLine();
    char counts[48];
    std::snprintf(counts, sizeof counts, "%3d updated %3d failed  ", running.updated,
                  running.failed);
    return counts + running.phone.statusLine();
}

std::string taggedJsonLine(const std::string& port, const std::string& raw)
{
    JsonObject tagged;
    tagged[json_field::port] = port;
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

void StationDisplay::line(RunningPhone& running, const std::string& raw)
{
    if (json_) {
        writeText(stdout, taggedJsonLine(running.phone.port, raw) + "\n");
        std::fflush(stdout);
    } else if (!terminal_ && running.phone.stage != running.shownStage) {
        // Plain lines only when a phone moves on: eight phones' blocks would flood them.
        running.shownStage = running.phone.stage;
        writeText(stdout, tableLine(running, continuous_) + "\n");
        std::fflush(stdout);
    }
}

void StationDisplay::redraw(const std::vector<RunningPhone>& phones, bool force)
{
    if (!terminal_ || json_)
        return;
    const StationPhone::clock::time_point now = StationPhone::clock::now();
    if (!force && now - lastDraw_ < REDRAW_PERIOD)
        return;
    lastDraw_ = now;
    if (drawn_)
        moveUpRows(stdout, static_cast<int>(phones.size()));
    // One row each, whatever the width: a row that wraps would break the redraw.
    const int columns = terminalColumns() - 1;
    for (const RunningPhone& running : phones) {
        writeText(stdout, "\r" + fitToWidth(tableLine(running, continuous_), columns));
        clearToRowEnd(stdout);
        writeText(stdout, "\n");
    }
    std::fflush(stdout);
    drawn_ = true;
}
