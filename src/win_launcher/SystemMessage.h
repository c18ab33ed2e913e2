#pragma once

// The system's own words for an error code (GetLastError), without the line end.

#include <string>

std::wstring systemMessage(unsigned long error);
