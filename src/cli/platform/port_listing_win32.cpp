#include "PortListing.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "ExitStatus.h"
#include "JsonFields.h"
#include "JsonText.h"

int listPorts(bool json)
{
    // The system's device names say which COM ports exist; what is behind each is for
    // the Device Manager to tell.
    constexpr int MAX_COM_NUMBER = 256;
    char target[512];
    for (int number = 1; number <= MAX_COM_NUMBER; ++number) {
        const std::string name = "COM" + std::to_string(number);
        if (QueryDosDeviceA(name.c_str(), target, sizeof target) == 0)
            continue;
        if (json) {
            JsonObject line;
            line[json_field::port] = name;
            line[json_field::device] = target;
            std::printf("%s\n", jsonLine(line).c_str());
        } else {
            std::printf("%s  %s\n", name.c_str(), target);
        }
    }
    return EXIT_UPDATED;
}

bool findsPhoneCables()
{
    return false;
}

std::vector<std::string> phoneCableDevices()
{
    return {};
}

void useTestPortListingRoots()
{
    // The COM ports of a test are those its Wine prefix maps.
}
