// The entry: the application object, the one main window, the message loop.

#include "DesignFonts.h"
#include "GuardedApplication.h"
#include "Unit1.h"

#ifdef Q7N4_TEST_VARIANT
#include "PortListing.h"
#include "TestBuildTimings.h"
#include "WindowTrace.h"
#endif

int main(int argc, char** argv)
{
    GuardedApplication application(argc, argv);
    // An exception outside the event handlers (while the window is built, say) is
    // shown the same way, while the application object still exists to show it.
    try {
        installFontSubstitutions();
        TForm1 window;
#ifdef Q7N4_TEST_VARIANT
        // The test build: short waits for the phone, every window change on stdout, and
        // the machine's ports from a fake sysfs and /dev when the environment names them.
        useTestBuildTimings();
        useTestPortListingRoots();
        traceWindowChanges(window);
#endif
        window.FormCreate(); // ends the process itself on a missing or damaged firmware file
        window.show();
        application.exec();
    } catch (...) {
        showException(std::current_exception());
    }
    return 0;
}
