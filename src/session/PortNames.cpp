/*
 * Turns zero-based list indexes into port names, so index 3 gives "COM4".
 */
#include "PortNames.h"

std::string comPortName(int index)
{
    return "COM" + std::to_string(index + 1);
}
