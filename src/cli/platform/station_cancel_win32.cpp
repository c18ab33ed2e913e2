#include "station_cancel_win32.h"

#include <string>

namespace
{
std::wstring eventName(DWORD processId)
{
    return L"Local\\q7n4-flash-cancel-" + std::to_wstring(processId);
}
} // namespace

HANDLE createStationCancel(DWORD flasherId)
{
    return CreateEventW(nullptr, FALSE, FALSE, eventName(flasherId).c_str());
}

HANDLE openStationCancel()
{
    return OpenEventW(SYNCHRONIZE, FALSE, eventName(GetCurrentProcessId()).c_str());
}
