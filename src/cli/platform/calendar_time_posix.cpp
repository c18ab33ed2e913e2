#include "CalendarTime.h"

void localCalendarTime(std::time_t moment, std::tm& local, long& utcOffsetSeconds)
{
    // localtime_r reads the zone once; mktime would read it again on every call, freeing
    // and copying the C library's zone name, which a second thread may be reading.
    localtime_r(&moment, &local);
    utcOffsetSeconds = local.tm_gmtoff;
}
