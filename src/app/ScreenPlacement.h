#pragma once

// The window's place on the user's screen: the designed place, moved inside the work
// area of the screen it is designed on where it would stick out (a small screen, a
// laptop's at 125 %). The rule is the session's (windowDesign::placeInWorkArea).

class QWidget;

// Places WINDOW now, by its own size, and once more when it is first drawn, when the
// window manager's frame around it is known.
void placeOnScreen(QWidget& window);
