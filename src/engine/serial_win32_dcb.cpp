#include "serial_win32_dcb.h"

#include <algorithm>

#include "serial_failure.h"

void repair_refused_line_state(DCB& state, DWORD input_queue_size)
{
    const DWORD queue = input_queue_size > 0 ? input_queue_size : FALLBACK_QUEUE_SIZE;
    // XonLim is the fill below which XON is sent, XoffLim the free space below which
    // XOFF is: a quarter each keeps both inside the queue and apart from each other.
    const WORD limit = static_cast<WORD>(std::min<DWORD>(queue / 4, 0xFFFF));
    state.XonChar = static_cast<char>(XON_CHARACTER);
    state.XoffChar = static_cast<char>(XOFF_CHARACTER);
    state.XonLim = limit;
    state.XoffLim = limit;
    state.ErrorChar = 0;
    state.EofChar = 0;
    state.EvtChar = 0;
}

bool apply_line_state(HANDLE port, DCB& state, const line_state_calls& calls)
{
    if (calls.set_comm_state(port, &state) != 0)
        return true;
    const DWORD refused = GetLastError();
    COMMPROP properties{};
    const DWORD queue_size =
        calls.get_comm_properties(port, &properties) != 0 ? properties.dwCurrentRxQueue : 0;
    repair_refused_line_state(state, queue_size);
    if (calls.set_comm_state(port, &state) != 0)
        return true;
    serial_note_failure("SetCommState", static_cast<int>(refused));
    return false;
}
