#pragma once

// The local calendar fields of a moment and the zone's offset from UTC then, safe to ask
// from any thread: a cancel writes its record line while the worker may be writing the
// phone's log line with its own local time.

#include <ctime>

void localCalendarTime(std::time_t moment, std::tm& local, long& utcOffsetSeconds);
