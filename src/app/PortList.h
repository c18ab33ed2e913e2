#pragma once

// The items of the port list cboCOMPort and the height they are drawn at.

#include <QStringList>

#include "PortNames.h"

class QComboBox;

// "COM1" to "COM50", in this order, with no gaps.
QStringList comPortNames();

// Fills the list with comPortNames(), each item PORT_ITEM_HEIGHT pixels high.
void fillPortList(QComboBox& list);
