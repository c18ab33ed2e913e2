// The entry: the one main window, its creation handler, the message loop.

#include <windows.h>

#include <exception>
#include <stdexcept>

#include "AppMessages.h"
#include "DialogKeys.h"
#include "Unit1.h"

#ifdef Q7N4_TEST_VARIANT
#include "TestBuildTimings.h"
#endif

namespace
{

int runWindow(HINSTANCE instance, int showCommand)
{
    TForm1 window;
    if (!window.create(instance))
        throw std::runtime_error("the window could not be created");
#ifdef Q7N4_TEST_VARIANT
    useTestBuildTimings(); // the test build: short waits for the phone
#endif
    window.FormCreate(); // ends the process itself on a missing or damaged firmware file
    ShowWindow(window.handle, showCommand);
    UpdateWindow(window.handle);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (routeDialogKeys(window, message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    // An exception that escapes start-up or the loop is shown in the standard box,
    // with its message, or with none when it is not one of ours; the program then ends.
    try {
        return runWindow(instance, showCommand);
    } catch (const std::exception& failure) {
        showMessage(failure.what());
    } catch (...) {
        showMessage("");
    }
    return 0;
}
