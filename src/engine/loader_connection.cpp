/*
 * Releases the loader connection after a failed worker step.
 */
#include "loader_connection.h"

void release_loader_connection(port_handle handle)
{
    port_handle expected = handle;
    // Only the thread that swaps the handle out of loader_handle closes it, so the port closes
    // once.
    if (loader_handle.compare_exchange_strong(expected, NO_PORT_HANDLE))
        close_port(handle);
}
