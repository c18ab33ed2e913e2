#pragma once

// Ctrl-C, SIGTERM and SIGHUP, the terminal closing (on Windows: Ctrl-C, Ctrl-Break, the
// station's cancel event, the console closing, a logoff and a shutdown) end an update the
// way the window's Exit does: `cancel` runs on a thread of its own and is expected to end
// the process, unless the phone is already updated. On Windows the last three hold the
// process, within the system's grace period, until that attempt's ending is done.
// Start it before any other thread exists.

using cancel_action = void (*)();
void watchForCancel(cancel_action cancel);
