#include "serial_port_name.h"

namespace
{
constexpr int MAX_PORT_DIGITS = 6;
}

int serial_port_number(const char* port_name)
{
    if (port_name == nullptr || port_name[0] != 'C' || port_name[1] != 'O' || port_name[2] != 'M')
        return 0;
    const char* digits = port_name + 3;
    if (digits[0] < '1' || digits[0] > '9')
        return 0;
    int number = 0;
    for (const char* at = digits; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9' || at - digits >= MAX_PORT_DIGITS)
            return 0;
        number = number * 10 + (*at - '0');
    }
    return number;
}
