#pragma once

// The line as the host set it, seen from the master side of the pseudo-terminal: the
// phone talks raw 8N1 at 115200 baud to its boot ROM and at 921600 baud to its boot loader,
// and every byte value occurs on the line, so any translation, echo or flow control in
// the host's serial settings corrupts the exchange.

#include <termios.h>

#include <string>
#include <vector>

// The baud rate of a termios speed constant, 0 when it is not one we know.
int baud_of_speed(speed_t speed);

// One text per deviation from raw 8N1 at `expected_baud`; empty when the line is right.
std::vector<std::string> line_problems(const termios& line, int expected_baud);

// A cooked terminal at 9600 baud (canonical input, echo, signals, XON/XOFF, CR/NL
// translation, output processing, 7 data bits, parity, two stop bits): what the port
// holds before the host opens it, so that a host that does not apply its whole profile
// shows up in line_problems().
termios cooked_line(const termios& current);

// Raw 8N1 at 9600 baud: a USB-serial adapter's line before anyone has set it. The adapter
// sets speed, size, parity and stop bits from the host's settings and nothing else, so
// the flags it leaves alone must not be the cooked ones.
termios adapter_line(const termios& current);
