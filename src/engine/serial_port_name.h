#pragma once

// The port names the layer accepts: "COM" and a number without leading zeros,
// as the window's port list offers them.

// The number n of "COMn", or 0 when the name is no such port.
int serial_port_number(const char* port_name);
