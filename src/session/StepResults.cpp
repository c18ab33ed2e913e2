/*
 * Defines the four step results, atomics that each start at 0.
 */
#include "StepResults.h"

std::atomic<int32_t> ConnectResult{0};
std::atomic<int32_t> IdentityResult{0};
std::atomic<int32_t> DownloadResult{0};
std::atomic<int32_t> ReleaseResult{0};
