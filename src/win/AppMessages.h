#pragma once

// The start-up's message boxes and the engine's message sink: modal, one OK button,
// owned by the application (no window exists yet when start-up shows them).

#include <string>

// The plain box under the application's title.
void showMessage(const std::string& text);

// The engine's message sink: its text under its own caption (the HEX bound messages).
void showEngineMessage(const char* text, const char* caption);
