#pragma once

// The results of the steps of an update attempt. All four are set to 0 when Start is
// pressed; the identity result also holds the start-up load result until the first
// attempt replaces it. The Exit button writes the release result while a worker may
// be running, so each is atomic.

#include <atomic>
#include <cstdint>

extern std::atomic<int32_t> ConnectResult; // connect_phone
extern std::atomic<int32_t>
    IdentityResult; // load_firmware_image at start-up, then read_phone_identity
extern std::atomic<int32_t> DownloadResult; // download_image
extern std::atomic<int32_t> ReleaseResult;  // close_connection
