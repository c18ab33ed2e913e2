#pragma once

// The port belongs to one attempt of one program, from the start of the connect to the
// attempt's end, including the 1 s between closing the boot ROM's line and opening the
// boot loader's, when no handle holds it.
//
// Linux: the serial lock file that terminal programs honour, /run/lock/LCK..<device>,
// holding the owner's PID; a file whose owner is dead is replaced, by one program only
// of several that find it so. Where the folder is missing or not writable the lock is
// left to the open handle's flock alone.
// Windows: a machine-wide named object per port, "Global\q7n4-COM4", that only this
// project's programs look for (the open handle is exclusive already); "Local\" where the
// system refuses a machine-wide name.
//
// One process holds at most one port lock at a time (one cable per process); taking
// the lock of another port first lets go of the one held.

#include <string>

// True when this process now holds the lock of the port that `port_name` leads to (or
// already held it), as far as port_lock_last_reach() says. False when another program
// holds it: the serial failure note is set ("lock", EBUSY / ERROR_ALREADY_EXISTS) and
// port_lock_holder() names the owner; or (Windows) when no named object could be made:
// the note names the call and the system's reason.
bool port_lock_take(const char* port_name);
// Lets go of the lock this process holds, if any. Any thread.
void port_lock_release();

// The process that held the port when the last take failed: its PID, 0 when unknown.
long port_lock_holder();

// How far the lock last taken keeps other programs off the port.
enum class port_lock_reach {
    whole_attempt,     // the lock file, or the machine-wide named object
    only_while_open,   // Linux: no lock folder to write in; the open handle's flock alone
    this_session_only, // Windows: the system refused a machine-wide name; "Local\" instead
};
port_lock_reach port_lock_last_reach();

// Where lock files go; tests point it into a scratch folder. Set before any attempt.
void set_port_lock_directory(const std::string& directory);
