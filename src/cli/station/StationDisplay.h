#pragma once

// What the station shows while its phones run, drawn from the station core's snapshot: a
// table redrawn in place on a terminal, a line per phone that moves on otherwise, or each
// flasher's JSON line with its port.

#include <chrono>
#include <map>
#include <string>

#include "StationSnapshot.h"

class StationDisplay
{
  public:
    StationDisplay(bool terminal, bool json, bool continuous)
        : terminal_(terminal), json_(json), continuous_(continuous)
    {
    }

    // A line of a slot's flasher, the slot as it is after the line.
    void line(const SlotSnapshot& slot, const std::string& raw);
    // The terminal's table of slots, redrawn at most every REDRAW_PERIOD unless `force`.
    void redraw(const StationSnapshot& view, bool force);
    // A sentence for the user on standard error (the table is drawn again below it).
    void notice(const std::string& text);

  private:
    bool terminal_, json_, continuous_;
    int drawnRows_ = 0;
    std::chrono::steady_clock::time_point lastDraw_{};
    std::map<std::string, std::string> shownStage_; // by slot: what the plain lines last said
};

// The row of a slot in the terminal's table: with --continuous its counts first; its
// port, its live stage, the failure it keeps (time, "PARTLY WRITTEN", the cause), the
// figures, then the words. `portWidth` lines the ports up.
std::string tableLine(const SlotSnapshot& slot, bool continuous, std::size_t portWidth);

// A flasher's line as the station's JSON stream gives it: the port (and the slot's label
// when it has one) in front, then the line's own fields; a line that is no JSON (the flasher's complaint on standard error)
// becomes a message, so that every line of the stream stays JSON.
std::string taggedJsonLine(const std::string& port, const std::string& label,
                           const std::string& raw);
