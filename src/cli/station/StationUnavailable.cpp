// Where the station's process supervision is not built yet: --ports is refused.

#include <cstdio>

#include "ExitStatus.h"
#include "Station.h"

int runStation(const FlashOptions&, FlasherChoice, const char*)
{
    std::fprintf(stderr, "q7n4-flash: --ports is not available on Windows\n");
    return EXIT_BAD_COMMAND_LINE;
}
