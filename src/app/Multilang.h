#pragma once

// The localised texts of the window: the language code and the table of 16 texts.
// Qt-free, so that the update worker and the tests can use it anywhere.

#include <string>

// 0 = English, 1 = Traditional Chinese; any other value selects no text at all.
// Written once while the window is created, before any other thread exists.
extern int Language;

constexpr int LANG_TEXT_SLOTS = 16;

// Fills the table with the texts of the language (UTF-8). For a language other than
// 0 or 1 the table is left as it was.
void LoadLangText(std::string (&table)[LANG_TEXT_SLOTS], int language);
