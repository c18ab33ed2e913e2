#pragma once

// Loading the images for updates, once at start-up, after the firmware file passed its
// check: the image model in the code-area mode, the firmware file and the boot loader.

#include <cstdint>

// The loader's result: 0, or the engine's code of the first problem (result_codes.h).
int32_t loadUpdateImages();
