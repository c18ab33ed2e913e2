#pragma once

// The line state a driver refuses, how to make it one it takes, and the setting that
// tries the driver's own values first and the repaired ones after a refusal.
//
// SetCommState checks the whole DCB, flow-control fields included, even where flow
// control is off: another program may have left XonChar equal to XoffChar, or XON/XOFF
// limits larger than the driver's queue, and the driver then refuses every change until
// the cable is plugged in again. The driver's own values are kept while it accepts them.

#include <windows.h>

constexpr BYTE XON_CHARACTER = 0x11;
constexpr BYTE XOFF_CHARACTER = 0x13;
// The limits when the driver tells no queue size: small enough for any driver's queue.
constexpr DWORD FALLBACK_QUEUE_SIZE = 1024;

// Makes the characters and limits that the driver checks valid: XON 0x11, XOFF 0x13,
// XonLim and XoffLim each a quarter of the input queue (`input_queue_size` bytes, 0 when
// unknown), and the error, end-of-file and event characters 0. Nothing else changes.
void repair_refused_line_state(DCB& state, DWORD input_queue_size);

// The system calls that apply a line state: tests give ones that refuse, since a driver
// that does is hard to come by.
struct line_state_calls {
    BOOL(WINAPI* set_comm_state)(HANDLE port, LPDCB state) = SetCommState;
    BOOL(WINAPI* get_comm_properties)(HANDLE port, LPCOMMPROP properties) = GetCommProperties;
};

// Sets `state` on the port; when the driver refuses it, repairs it (for the input queue
// the driver tells) and sets it once more. False when refused both times, with the first
// refusal noted as the serial failure ("SetCommState"): it tells what the driver objects to.
bool apply_line_state(HANDLE port, DCB& state, const line_state_calls& calls = {});
