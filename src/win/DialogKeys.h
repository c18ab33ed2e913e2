#pragma once

// The keys a dialog gives its buttons, for the main window: Enter presses the focused
// button, or Start (the default button) from any other control; Escape presses Exit
// (the cancel button) from every control; Tab and Shift+Tab move through the tab order.
// An opened port list keeps Enter and Escape for itself (they close it).

#include <windows.h>

class TForm1;

// True when the message was one of these keys, or another message the dialog manager
// took; false when it is for the normal dispatch.
bool routeDialogKeys(TForm1& form, MSG& message);
