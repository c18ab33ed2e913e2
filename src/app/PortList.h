#pragma once

// The items of the port list cboCOMPort.

#include <QStringList>

constexpr int COM_PORT_COUNT = 50;
constexpr int DEFAULT_PORT_INDEX = 3; // "COM4"

// "COM1" to "COM50", in this order, with no gaps.
QStringList comPortNames();
