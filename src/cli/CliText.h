#pragma once

// The terminal's own words, in the program's two languages (0 English, 1 Traditional
// Chinese), where the window's text table has none; and the language the user's
// environment asks for.

#include "UpdateView.h"

// 1 when the locale (LC_ALL, LC_MESSAGES, LANG; on Windows the user's UI language)
// is Traditional Chinese for Taiwan, else 0.
int languageFromEnvironment();

// The words for a step of the attempt.
const char* stageText(AttemptStage stage, int language);

enum class CliWord { cancelled, bootLoaderMissing, identity, block, left, port, sleepNotHeldOff };
const char* cliText(CliWord word, int language);
