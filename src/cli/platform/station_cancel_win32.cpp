/*
 * Names a counting semaphore after a flasher's process id, so the station creates and signals it
 * and the flasher opens its own.
 */
#include "station_cancel_win32.h"

#include <climits>
#include <string>

namespace
{
std::wstring semaphoreName(DWORD processId)
{
    return L"Local\\q7n4-flash-cancel-" + std::to_wstring(processId);
}
} // namespace

HANDLE createStationCancel(DWORD flasherId)
{
    // Initial count zero: no request waits until one is released.
    return CreateSemaphoreW(nullptr, 0, LONG_MAX, semaphoreName(flasherId).c_str());
}

void passStationCancel(HANDLE cancel)
{
    ReleaseSemaphore(cancel, 1, nullptr);
}

HANDLE openStationCancel()
{
    return OpenSemaphoreW(SYNCHRONIZE, FALSE, semaphoreName(GetCurrentProcessId()).c_str());
}
