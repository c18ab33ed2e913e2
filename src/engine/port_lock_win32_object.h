#pragma once

// How the port's named object comes to be, replaceable by tests: the system's answers
// (a refused machine-wide name, an object already there) are hard to bring about on a
// test machine.

#include <windows.h>

// Creates or opens the named object: its handle, or nullptr, and in `error` the
// system's code (ERROR_ALREADY_EXISTS with a handle: another process made it).
using named_object_maker = HANDLE (*)(const wchar_t* name, DWORD& error);

// nullptr: the system's own (CreateMutexExW).
void set_named_object_maker(named_object_maker maker);
