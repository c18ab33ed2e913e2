#pragma once

// Ending the loader connection from the worker after a failed step.

#include "link.h"

// Closes `handle` and empties the loader connection record, unless someone
// (close_connection on another thread) has already taken the handle: the port
// is closed exactly once.
void release_loader_connection(port_handle handle);
