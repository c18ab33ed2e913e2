#include "CalendarTime.h"

void calendarTimes(std::time_t moment, std::tm& local, std::tm& utc)
{
    localtime_r(&moment, &local);
    gmtime_r(&moment, &utc);
}
