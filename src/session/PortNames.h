#pragma once

// The names the port list cboCOMPort offers and the one selected at start-up.

#include <string>

constexpr int COM_PORT_COUNT = 50;
constexpr int DEFAULT_PORT_INDEX = 3; // "COM4"
constexpr int PORT_ITEM_HEIGHT = 16;  // pixels per item in the opened list

// The item at index 0..COM_PORT_COUNT-1: "COM1" to "COM50", in order, with no gaps.
std::string comPortName(int index);
