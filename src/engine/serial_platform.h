#pragma once

// The platform's serial calls, behind one small interface. serial_posix.cpp is the
// termios implementation; a Windows implementation can sit beside it.

using port_handle = int;
constexpr port_handle NO_PORT_HANDLE = -1;
