#pragma once

// The items of the port list cboCOMPort and the height they are drawn at.

#include <QStringList>

class QComboBox;

constexpr int COM_PORT_COUNT = 50;
constexpr int DEFAULT_PORT_INDEX = 3; // "COM4"
constexpr int PORT_ITEM_HEIGHT = 16;  // pixels per item in the opened list

// "COM1" to "COM50", in this order, with no gaps.
QStringList comPortNames();

// Fills the list with comPortNames(), each item PORT_ITEM_HEIGHT pixels high.
void fillPortList(QComboBox& list);
