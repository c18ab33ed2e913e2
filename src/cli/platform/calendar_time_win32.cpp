#include "CalendarTime.h"

void calendarTimes(std::time_t moment, std::tm& local, std::tm& utc)
{
    localtime_s(&local, &moment);
    gmtime_s(&utc, &moment);
}
