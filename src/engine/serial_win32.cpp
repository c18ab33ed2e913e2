// The serial calls on Windows: a COM port opened for this process alone, the raw 8N1
// line set with SetCommState and read back, and each call's deadline handed to the
// driver as its total time-out. Every wait for the phone is a read that the driver
// ends at the first byte or at its time-out, so waiting costs no CPU.

#include "serial_failure.h"
#include "serial_output_drain.h"
#include "serial_platform.h"
#include "serial_port_name.h"
#include "serial_registry.h"
#include "serial_win32_dcb.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// The longest single wait given to the driver. A later deadline is reached in several
// waits, and between two of them the queue is asked whether the line is still there:
// a hung-up line reads as "nothing arrived" (on some drivers without an error), so a
// pulled cable is noticed within this time, well inside the second the user may wait
// for it. Each wait costs 0.1-0.2 ms of CPU under Wine: four a second keep a long wait
// for the phone under 1 ms of CPU per second.
constexpr uint32_t LONGEST_DRIVER_WAIT_MS = 250;
// Nor may a write be given "no limit", which both totals at 0 would mean.
constexpr uint32_t SHORTEST_WRITE_WAIT_MS = 1;
// The write wait that the driver counts itself from the line's per-byte and constant
// times, as each write's deadline is made: one setting serves 1-byte, 4-byte and
// 1024-byte writes alike, so the block transfer does not reset the time-outs before
// every write of another size.
constexpr uint32_t WRITE_WAIT_BY_LINE = 0xFFFFFFFEu;
// How far the driver's own count may end after the caller's deadline: the deadline was
// made from the same times a moment before the write.
constexpr auto LINE_COUNT_SLACK = std::chrono::milliseconds(2);

HANDLE native(port_handle handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// A call on the port failed: keep its name and the system's code (read at once, before
// any other call), and mark the line gone so that the protocol ends at once. A pulled
// cable fails reads and queue calls with ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND,
// ERROR_DEVICE_REMOVED, ERROR_OPERATION_ABORTED or, under Wine, ERROR_NOT_READY.
bool line_failed(port_handle handle, const char* call)
{
    serial_note_failure(call, static_cast<int>(GetLastError()));
    registry_mark_line_gone(handle);
    return false;
}

// Whole milliseconds to the deadline, rounded up so that no wait ends before it, and
// at most one driver wait; 0 once it has passed.
uint32_t driver_wait_until(serial_deadline deadline)
{
    const auto left = deadline - serial_clock::now();
    if (left <= serial_clock::duration::zero())
        return 0;
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<uint32_t>(
        std::min<long long>(milliseconds, static_cast<long long>(LONGEST_DRIVER_WAIT_MS)));
}

COMMTIMEOUTS driver_form(const driver_timeouts& waits, const serial_timeouts& line)
{
    COMMTIMEOUTS timeouts{};
    if (waits.read_ms == 0)
        timeouts.ReadIntervalTimeout = MAXDWORD; // with both totals 0: what is there, at once
    else
        timeouts.ReadTotalTimeoutConstant = waits.read_ms;
    if (waits.write_ms == WRITE_WAIT_BY_LINE) {
        timeouts.WriteTotalTimeoutMultiplier = static_cast<DWORD>(line.write_per_byte_ms);
        timeouts.WriteTotalTimeoutConstant =
            std::max(static_cast<uint32_t>(line.write_constant_ms), SHORTEST_WRITE_WAIT_MS);
    } else {
        timeouts.WriteTotalTimeoutConstant = std::max(waits.write_ms, SHORTEST_WRITE_WAIT_MS);
    }
    return timeouts;
}

enum class direction { read, write };

// Gives the driver the wait for the next read or write. The time-outs are set only when
// they change: on the block transfer's path they stay the same from piece to piece.
bool set_driver_wait(port_handle handle, direction which, uint32_t wait_ms)
{
    driver_timeouts applied{};
    if (!registry_get_driver_timeouts(handle, applied))
        return false;
    uint32_t& current = which == direction::read ? applied.read_ms : applied.write_ms;
    if (current == wait_ms)
        return true;
    current = wait_ms;
    if (applied.read_ms == DRIVER_TIMEOUT_UNSET)
        applied.read_ms = 0;
    if (applied.write_ms == DRIVER_TIMEOUT_UNSET)
        applied.write_ms = LONGEST_DRIVER_WAIT_MS;
    COMMTIMEOUTS timeouts = driver_form(applied, registry_get_timeouts(handle));
    if (SetCommTimeouts(native(handle), &timeouts) == 0)
        return line_failed(handle, "SetCommTimeouts");
    registry_set_driver_timeouts(handle, applied);
    return true;
}

// True when the line's own times for a write of `count` bytes end no later than the
// deadline (within the slack): the driver can then count the write's wait itself.
bool line_counts_write_by(port_handle handle, std::size_t count, serial_deadline deadline)
{
    const serial_timeouts line = registry_get_timeouts(handle);
    if (line.write_per_byte_ms < 0 || line.write_constant_ms < 0 ||
        count > static_cast<std::size_t>(MAXDWORD))
        return false;
    const auto by_line = std::chrono::milliseconds(static_cast<long long>(line.write_per_byte_ms) *
                                                       static_cast<long long>(count) +
                                                   line.write_constant_ms);
    return serial_clock::now() + by_line <= deadline + LINE_COUNT_SLACK;
}

DWORD call_size(std::size_t count)
{
    return static_cast<DWORD>(std::min<std::size_t>(count, MAXDWORD));
}

// One ReadFile that the driver ends when `count` bytes are in or after wait_ms.
bool read_within(port_handle handle, uint8_t* buffer, std::size_t count, uint32_t wait_ms,
                 std::size_t& got)
{
    got = 0;
    if (!set_driver_wait(handle, direction::read, wait_ms))
        return false;
    DWORD received = 0;
    const bool ok = ReadFile(native(handle), buffer, call_size(count), &received, nullptr) != 0;
    got = received;
    return ok || line_failed(handle, "ReadFile");
}

// The queue counts; also clears a line error, which would otherwise block reads and
// writes. Fails once the line has hung up.
bool queue_status(port_handle handle, COMSTAT& status)
{
    DWORD errors = 0;
    status = COMSTAT{};
    return ClearCommError(native(handle), &errors, &status) != 0 ||
           line_failed(handle, "ClearCommError");
}

// The port last opened whose COM name the device namespace listed ("COM4" ->
// \\Device\\VCP0); an unplugged adapter's name leaves it. 0: none.
std::atomic<int> listed_port_number{0};

bool port_listed(int number)
{
    const std::wstring name = L"COM" + std::to_wstring(number);
    wchar_t target[MAX_PATH];
    return QueryDosDeviceW(name.c_str(), target, MAX_PATH) != 0;
}

void close_native(port_handle handle)
{
    CloseHandle(native(handle));
}

} // namespace

port_handle serial_open(const char* port_name, int owner)
{
    const int number = serial_port_number(port_name);
    if (number == 0)
        return NO_PORT_HANDLE;
    // Opened with no sharing, so the system refuses anyone else; the registry also
    // refuses this process a second open where the driver does not.
    char port_key[16];
    std::snprintf(port_key, sizeof port_key, "COM%d", number);
    const int slot = registry_reserve(port_key, owner);
    if (slot == NO_REGISTRY_SLOT)
        return NO_PORT_HANDLE;
    // The device namespace reaches every port, COM10 and above included.
    const std::wstring path = L"\\\\.\\COM" + std::to_wstring(number);
    const HANDLE port = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        serial_note_failure("CreateFileW", static_cast<int>(GetLastError()));
        registry_cancel(slot);
        return NO_PORT_HANDLE;
    }
    // Only a communications device has a line state: anything else is no port.
    DCB state{};
    state.DCBlength = sizeof state;
    if (GetCommState(port, &state) == 0) {
        serial_note_failure("GetCommState", static_cast<int>(GetLastError()));
        CloseHandle(port);
        registry_cancel(slot);
        return NO_PORT_HANDLE;
    }
    const port_handle handle = reinterpret_cast<port_handle>(port);
    registry_attach(slot, handle);
    listed_port_number.store(port_listed(number) ? number : 0);
    // Known time-outs from the start: whatever the last user of the port left may
    // include "wait forever".
    if (!set_driver_wait(handle, direction::read, 0)) {
        serial_close(handle);
        return NO_PORT_HANDLE;
    }
    return handle;
}

std::string serial_device_path(const char* port_name)
{
    const int number = serial_port_number(port_name);
    return number == 0 ? std::string() : "\\\\.\\COM" + std::to_string(number);
}

bool serial_port_present(const char* port_name)
{
    const int number = serial_port_number(port_name);
    // Only a port the device namespace listed when it was opened can be seen to leave it:
    // Wine lists none of its ports there, so there nothing can be told until the reopen.
    if (number == 0 || number != listed_port_number.load())
        return true;
    if (port_listed(number))
        return true;
    serial_note_failure("QueryDosDeviceW", static_cast<int>(GetLastError()));
    return false;
}

bool serial_is_open(port_handle handle, int owner)
{
    return registry_is_open(handle, owner);
}

bool serial_configure(port_handle handle, long baud)
{
    if (baud <= 0)
        return false;
    DCB state{};
    state.DCBlength = sizeof state;
    if (GetCommState(native(handle), &state) == 0) {
        serial_note_failure("GetCommState", static_cast<int>(GetLastError()));
        return false;
    }
    // Every byte value travels unchanged: binary, no parity check, no XON/XOFF or
    // hardware flow control, no character replaced or dropped. The phone must not see
    // DTR or RTS.
    state.BaudRate = static_cast<DWORD>(baud);
    state.ByteSize = 8;
    state.Parity = NOPARITY;
    state.StopBits = ONESTOPBIT;
    state.fBinary = TRUE;
    state.fParity = FALSE;
    state.fOutxCtsFlow = FALSE;
    state.fOutxDsrFlow = FALSE;
    state.fDtrControl = DTR_CONTROL_DISABLE;
    state.fDsrSensitivity = FALSE;
    state.fTXContinueOnXoff = TRUE;
    state.fOutX = FALSE;
    state.fInX = FALSE;
    state.fErrorChar = FALSE;
    state.fNull = FALSE;
    state.fRtsControl = RTS_CONTROL_DISABLE;
    state.fAbortOnError = FALSE;
    if (!apply_line_state(native(handle), state))
        return false;
    // A driver may accept a speed it does not have and run at another one: read back
    // what the line runs at, since a wrong speed would only show up as garbage later.
    DCB actual{};
    actual.DCBlength = sizeof actual;
    return GetCommState(native(handle), &actual) != 0 &&
           actual.BaudRate == static_cast<DWORD>(baud) && actual.ByteSize == 8 &&
           actual.Parity == NOPARITY && actual.StopBits == ONESTOPBIT;
}

void serial_set_timeouts(port_handle handle, const serial_timeouts& timeouts)
{
    registry_set_timeouts(handle, timeouts);
    // A write wait counted from the old times is set again before the next write.
    driver_timeouts applied{};
    if (registry_get_driver_timeouts(handle, applied) && applied.write_ms == WRITE_WAIT_BY_LINE) {
        applied.write_ms = DRIVER_TIMEOUT_UNSET;
        registry_set_driver_timeouts(handle, applied);
    }
}

serial_timeouts serial_get_timeouts(port_handle handle)
{
    return registry_get_timeouts(handle);
}

serial_transfer serial_read(port_handle handle, uint8_t* buffer, std::size_t count,
                            serial_deadline deadline)
{
    std::size_t done = 0;
    if (count > 0 && registry_take_held_byte(handle, buffer[0]))
        done = 1;
    while (done < count) {
        const uint32_t wait_ms = driver_wait_until(deadline);
        std::size_t got = 0;
        if (!read_within(handle, buffer + done, count - done, wait_ms, got))
            return {false, done};
        done += got;
        if (done == count)
            break;
        // The driver's wait ran out. A hung-up line looks the same from the read; only
        // the queue, which can no longer be asked, tells it apart.
        COMSTAT status{};
        if (!queue_status(handle, status))
            return {false, done};
        if (wait_ms == 0)
            return {true, done};
    }
    return {true, done};
}

serial_transfer serial_write(port_handle handle, const uint8_t* bytes, std::size_t count,
                             serial_deadline deadline)
{
    std::size_t done = 0;
    while (done < count) {
        uint32_t wait_ms = std::max(driver_wait_until(deadline), SHORTEST_WRITE_WAIT_MS);
        if (line_counts_write_by(handle, count - done, deadline))
            wait_ms = WRITE_WAIT_BY_LINE;
        if (!set_driver_wait(handle, direction::write, wait_ms))
            return {false, done};
        DWORD written = 0;
        if (WriteFile(native(handle), bytes + done, call_size(count - done), &written, nullptr) ==
            0)
            return {line_failed(handle, "WriteFile"), done};
        done += written;
        if (done < count && serial_clock::now() >= deadline)
            return {true, done};
    }
    return {true, done};
}

serial_wait_result serial_wait_input(port_handle handle, serial_deadline deadline)
{
    for (;;) {
        if (registry_has_held_byte(handle))
            return serial_wait_result::ready;
        COMSTAT status{};
        if (!queue_status(handle, status))
            return serial_wait_result::hung_up;
        if (status.cbInQue > 0)
            return serial_wait_result::ready;
        const uint32_t wait_ms = driver_wait_until(deadline);
        if (wait_ms == 0)
            return serial_wait_result::timed_out;
        // WaitCommEvent would say when a byte comes, but not every driver delivers the
        // event; a one-byte read does, ended by the driver at the byte or at its
        // time-out. The byte is kept for the read that follows.
        uint8_t byte = 0;
        std::size_t got = 0;
        if (!read_within(handle, &byte, 1, wait_ms, got))
            return serial_wait_result::hung_up;
        if (got == 1) {
            registry_hold_byte(handle, byte);
            return serial_wait_result::ready;
        }
    }
}

serial_wait_result serial_wait_output_drained(port_handle handle, serial_deadline deadline)
{
    return wait_output_queue_empty(deadline, [handle] {
        COMSTAT status{};
        if (!queue_status(handle, status))
            return output_queue_state::line_gone;
        return status.cbOutQue == 0 ? output_queue_state::empty : output_queue_state::holding_bytes;
    });
}

bool serial_discard_input(port_handle handle)
{
    registry_drop_held_byte(handle);
    return PurgeComm(native(handle), PURGE_RXCLEAR) != 0 || line_failed(handle, "PurgeComm");
}

bool serial_line_gone(port_handle handle)
{
    return registry_line_gone(handle);
}

void serial_close(port_handle handle)
{
    registry_close(handle, close_native);
}

std::string serial_failure_name(const serial_failure& failure)
{
    // The codes a serial port meets: missing, held, refused, removed, timed out.
    switch (failure.code) {
    case ERROR_FILE_NOT_FOUND:
        return "ERROR_FILE_NOT_FOUND";
    case ERROR_PATH_NOT_FOUND:
        return "ERROR_PATH_NOT_FOUND";
    case ERROR_ACCESS_DENIED:
        return "ERROR_ACCESS_DENIED";
    case ERROR_INVALID_HANDLE:
        return "ERROR_INVALID_HANDLE";
    case ERROR_BAD_COMMAND:
        return "ERROR_BAD_COMMAND";
    case ERROR_GEN_FAILURE:
        return "ERROR_GEN_FAILURE";
    case ERROR_SHARING_VIOLATION:
        return "ERROR_SHARING_VIOLATION";
    case ERROR_ALREADY_EXISTS:
        return "ERROR_ALREADY_EXISTS";
    case ERROR_NOT_READY:
        return "ERROR_NOT_READY";
    case ERROR_INVALID_PARAMETER:
        return "ERROR_INVALID_PARAMETER";
    case ERROR_SEM_TIMEOUT:
        return "ERROR_SEM_TIMEOUT";
    case ERROR_OPERATION_ABORTED:
        return "ERROR_OPERATION_ABORTED";
    case ERROR_IO_DEVICE:
        return "ERROR_IO_DEVICE";
    case ERROR_TIMEOUT:
        return "ERROR_TIMEOUT";
    case ERROR_DEVICE_REMOVED:
        return "ERROR_DEVICE_REMOVED";
    case ERROR_DEVICE_NOT_CONNECTED:
        return "ERROR_DEVICE_NOT_CONNECTED";
    default:
        return "error " + std::to_string(failure.code);
    }
}

std::string serial_failure_text(const serial_failure& failure)
{
    // The port lock's named object already there is no file and no fault of the system:
    // another program of this project holds the port.
    if (failure.call != nullptr && std::strcmp(failure.call, "lock") == 0 &&
        failure.code == ERROR_ALREADY_EXISTS)
        return "another q7n4 program holds the port's lock";
    wchar_t* words = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(failure.code), 0, reinterpret_cast<wchar_t*>(&words), 0,
        nullptr);
    std::string text;
    if (length > 0 && words != nullptr) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, words, static_cast<int>(length), nullptr,
                                             0, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, words, static_cast<int>(length), text.data(), size, nullptr,
                            nullptr);
    }
    LocalFree(words);
    // The system's words end in a period and a line break; the caller sets them in a line.
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty())
        text = serial_failure_name(failure);
    return text;
}
