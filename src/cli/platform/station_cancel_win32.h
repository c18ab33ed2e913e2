#pragma once

// Windows only: beside the Ctrl-Break to its process group, a station asks a flasher to
// cancel through a named event of that flasher's own, made before the flasher runs. It
// works where console events do not: a station without a console, or Wine, which sends
// none. Each time the event is set is one request, as each Ctrl-C is.

#include <windows.h>

// The event for the flasher process `flasherId` (auto-reset); nullptr on failure.
HANDLE createStationCancel(DWORD flasherId);
// This process's event, when a station made one for it; else nullptr.
HANDLE openStationCancel();
