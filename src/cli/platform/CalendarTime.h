#pragma once

// The calendar fields of a moment, thread-safe on each system.

#include <ctime>

void calendarTimes(std::time_t moment, std::tm& local, std::tm& utc);
