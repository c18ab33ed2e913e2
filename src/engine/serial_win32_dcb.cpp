#include "serial_win32_dcb.h"

#include <algorithm>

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
