#pragma once

// What the station shows while its phones run: a table redrawn in place on a terminal, a
// line per phone that moves on otherwise, or each flasher's JSON line with its port.

#include <string>
#include <vector>

#include "RunningPhone.h"

class StationDisplay
{
  public:
    StationDisplay(bool terminal, bool json, bool continuous)
        : terminal_(terminal), json_(json), continuous_(continuous)
    {
    }

    // A line of a phone's flasher.
    void line(RunningPhone& running, const std::string& raw);
    // The terminal's table of phones, redrawn at most every REDRAW_PERIOD unless `force`.
    void redraw(const std::vector<RunningPhone>& phones, bool force);

  private:
    bool terminal_, json_, continuous_;
    bool drawn_ = false;
    StationPhone::clock::time_point lastDraw_{};
};

// The line of a phone in the terminal's table; with --continuous, the port's counts.
std::string tableLine(const RunningPhone& running, bool continuous);

// A flasher's line as the station's JSON stream gives it: the port in front, then the
// line's own fields; a line that is no JSON (the flasher's complaint on standard error)
// becomes a message, so that every line of the stream stays JSON.
std::string taggedJsonLine(const std::string& port, const std::string& raw);
