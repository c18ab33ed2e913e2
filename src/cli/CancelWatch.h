#pragma once

// Ctrl-C, SIGTERM and SIGHUP, the terminal closing (on Windows: Ctrl-C, Ctrl-Break and
// closing the console) end an update the way the window's Exit does: `cancel` runs on a thread of
// its own and is expected to end the process. Start it before any other thread exists.

using cancel_action = void (*)();
void watchForCancel(cancel_action cancel);
