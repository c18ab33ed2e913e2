#include "PortList.h"

#include <cstdio>

#include "ExitStatus.h"

#ifdef _WIN32
#include <windows.h>

#include <string>

int listPorts()
{
    // The system's device names say which COM ports exist; what is behind each is for
    // the Device Manager to tell.
    constexpr int MAX_COM_NUMBER = 256;
    char target[512];
    for (int number = 1; number <= MAX_COM_NUMBER; ++number) {
        const std::string name = "COM" + std::to_string(number);
        if (QueryDosDeviceA(name.c_str(), target, sizeof target) != 0)
            std::printf("%s  %s\n", name.c_str(), target);
    }
    return EXIT_UPDATED;
}

#else
port_listing_roots& listingRoots()
{
    static port_listing_roots roots;
    return roots;
}

int listPorts()
{
    const std::vector<serial_port_info> ports = list_serial_ports(listingRoots());
    if (ports.empty())
        std::printf("No serial ports found.\n");
    for (const serial_port_info& port : ports)
        std::printf("%s\n", describe_port(port).c_str());
    return EXIT_UPDATED;
}
#endif
