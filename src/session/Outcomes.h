#pragma once

// How an update attempt can end, and the status text each ending shows.

enum class UpdateOutcome {
    noAnswer,
    connectFailed,
    wrongRegion,
    wrongVersion,
    downloadFailed,
    success
};

// The status line's text for the outcome in a language (0 English, 1 Chinese); null for
// any other language.
const char* outcomeStatusText(UpdateOutcome outcome, int language);

// The text of the message box that the two identity outcomes show in English.
const char* wrongVersionBoxText();
