/*
 * Initialises the image model, sets DL_DOWNLOAD_CODE mode, then loads the firmware.
 */
#include "FirmwareLoad.h"

#include "ProgramSettings.h"
#include "image.h"

int32_t loadUpdateImages()
{
    image_init();
    image_set_mode(DL_DOWNLOAD_CODE);
    return load_firmware_image(LoaderLineSpeed, FirmwareFile);
}
