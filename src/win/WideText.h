#pragma once

// Our texts are UTF-8; the window calls take UTF-16.

#include <string>

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
