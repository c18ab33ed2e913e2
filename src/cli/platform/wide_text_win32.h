#pragma once

// Windows only: UTF-8, the command line's text everywhere, to and from the UTF-16 of the
// system's calls. A lone surrogate or a byte that is no UTF-8 becomes U+FFFD.

#include <string>

std::string utf8FromWide(const std::wstring& wide);
std::wstring wideFromUtf8(const std::string& text);
