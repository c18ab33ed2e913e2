#pragma once

// The update folder of the person who runs the program: Q7N4-Update in their own
// Documents (wherever Windows keeps it for them, moved or redirected), made with its note
// the first time. A folder or note already there is theirs and stays as it is.

#include <string>

struct UpdateFolder {
    std::wstring path;    // empty when it could not be found or made
    std::wstring problem; // why not, in words for a message box
};

UpdateFolder prepareUpdateFolder();
