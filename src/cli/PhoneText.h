#pragma once

// Text a phone sent (its identity), as the terminal and the CSV record show it. The text
// holds each of the phone's bytes as one character (Latin-1 in UTF-8, as the JSON stream
// gives it): printable ASCII stays, any other character becomes '.', so that no control
// byte reaches a terminal or a spreadsheet and each byte still takes one place.
#include <string>

std::string phoneTextShown(const std::string& text);
