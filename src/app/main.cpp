// The entry: the application object, the one main window, the message loop.

#include "DesignFonts.h"
#include "GuardedApplication.h"
#include "Unit1.h"

int main(int argc, char** argv)
{
    GuardedApplication application(argc, argv);
    // An exception outside the event handlers (while the window is built, say) is
    // shown the same way, while the application object still exists to show it.
    try {
        installFontSubstitutions();
        TForm1 window;
        window.FormCreate(); // ends the process itself on a missing or damaged firmware file
        window.show();
        application.exec();
    } catch (...) {
        showException(std::current_exception());
    }
    return 0;
}
