#pragma once

// The localised texts of the window: the language code and the table of 16 texts.
// Every front-end and the update worker take their texts from here.

#include <string>

// 0 = English, 1 = Traditional Chinese; any other value selects no text at all.
// Written once while the window is created, before any other thread exists.
extern int Language;

constexpr int LANG_TEXT_SLOTS = 16;

// What each slot of the table holds.
enum LangSlot : int {
    CAPTION_SUFFIX = 0,
    START_CAPTION = 1,
    EXIT_CAPTION = 2,
    INSTRUCTIONS = 3, // built from pieces
    STATUS_CAPTION = 4,
    UPDATING = 5,
    UPDATE_SUCCESS = 6,
    UPDATE_FAIL = 7,
    FIRMWARE_NOT_FOUND = 8,
    INVALID_FIRMWARE = 9,
    READ_HEAD = 10,
    OPEN_HEAD = 11,
    READ_TAIL = 12,
    TURN_ON_PHONE = 13,
    WRONG_VERSION = 14,
    CONNECT_FAIL = 15,
};

// The text of one slot (not INSTRUCTIONS) in a language; null for another language.
const char* langSlotText(LangSlot slot, int language);

// Fills the table with the texts of the language (UTF-8). For a language other than
// 0 or 1 the table is left as it was.
void LoadLangText(std::string (&table)[LANG_TEXT_SLOTS], int language);
