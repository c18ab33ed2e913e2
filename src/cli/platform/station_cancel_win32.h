#pragma once

// Windows only: a station asks a flasher to cancel through a named semaphore of that
// flasher's own, made before the flasher runs. It works where console events do not (a
// station without a console, or Wine, which sends none), counts each request as each
// Ctrl-C is one, and keeps a request that comes before the flasher watches for it.

#include <windows.h>

// The semaphore for the flasher process `flasherId`; nullptr on failure.
HANDLE createStationCancel(DWORD flasherId);
// One more request to the flasher whose semaphore it is.
void passStationCancel(HANDLE cancel);
// This process's semaphore, when a station made one for it; else nullptr.
HANDLE openStationCancel();
