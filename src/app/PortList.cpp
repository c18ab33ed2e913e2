#include "PortList.h"

QStringList comPortNames()
{
    QStringList names;
    for (int number = 1; number <= COM_PORT_COUNT; ++number)
        names << QStringLiteral("COM%1").arg(number);
    return names;
}
