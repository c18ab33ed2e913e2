// The phone's 256-byte identity block, read over the open loader connection.

#include "connect.h"
#include "loader_connection.h"
#include "result_codes.h"

int32_t read_phone_identity(uint8_t* buffer)
{
    const port_handle handle = loader_handle.load();
    if (handle == NO_PORT_HANDLE)
        return RESULT_NO_CONNECTION;
    // The boot loader's ready byte; whatever it is, the query follows.
    if (expect_byte(handle, 0xAA) == expect_outcome::silent) {
        const int32_t result = silence_result(handle);
        release_loader_connection(handle);
        return result;
    }
    tx_buf[0] = 0x66;
    plain_write(handle, tx_buf, 1);
    // The acknowledgement goes out only after the whole block is in and the query has left.
    if (!read_exact(handle, buffer, IDENTITY_BLOCK_SIZE) || !wait_tx_empty(handle)) {
        const int32_t result = silence_result(handle);
        release_loader_connection(handle);
        return result;
    }
    tx_buf[0] = 0x55;
    plain_write(handle, tx_buf, 1);
    return RESULT_OK;
}
