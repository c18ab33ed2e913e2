#include "CalendarTime.h"

void localCalendarTime(std::time_t moment, std::tm& local, long& utcOffsetSeconds)
{
    localtime_s(&local, &moment);
    // The UTC fields read as local time give the offset (strftime's %z is the zone's
    // name here, not its offset).
    std::tm utc{};
    gmtime_s(&utc, &moment);
    utc.tm_isdst = local.tm_isdst;
    utcOffsetSeconds = static_cast<long>(std::difftime(moment, std::mktime(&utc)));
}
