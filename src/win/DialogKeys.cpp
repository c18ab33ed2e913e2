/*
 * Turns Enter and Escape into clicks on Start or Exit before the dialog manager sees them, and
 * passes every other message to IsDialogMessageW. press sends the same WM_COMMAND a click sends,
 * and only for an enabled button.
 */
#include "DialogKeys.h"

#include "ControlIds.h"
#include "Unit1.h"

namespace
{

void press(const TForm1& form, HWND button)
{
    if (IsWindowEnabled(button))
        SendMessageW(form.handle, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
}

} // namespace

bool routeDialogKeys(TForm1& form, MSG& message)
{
    // Before the window exists, or after WM_NCDESTROY clears handle, nothing is routed.
    if (form.handle == nullptr)
        return false;
    if (message.message == WM_KEYDOWN &&
        (message.hwnd == form.handle || IsChild(form.handle, message.hwnd)) &&
        !SendMessageW(form.cboCOMPort, CB_GETDROPPEDSTATE, 0, 0)) {
        if (message.wParam == VK_ESCAPE) {
            press(form, form.cmdExit);
            return true;
        }
        if (message.wParam == VK_RETURN) {
            const HWND focus = GetFocus();
            press(form, focus == form.cmdExit || focus == form.cmdStart ? focus : form.cmdStart);
            return true;
        }
    }
    // Tab order, and the keys of the window's own controls.
    return IsDialogMessageW(form.handle, &message) != FALSE;
}
