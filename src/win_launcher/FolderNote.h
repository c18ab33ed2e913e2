#pragma once

// The note put into a new update folder, for whoever opens the folder and wonders what
// belongs in it: UTF-8 text with LF line ends.
extern const char* const UPDATE_FOLDER_NOTE;
