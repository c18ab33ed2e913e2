/*
 * Defines the firmware file's name, the buffer for the chosen port, and the boot loader file name.
 */
#include "ProgramSettings.h"

#include "image_hex.h"

const char FirmwareFile[] = "Q7N4-KRV-TW-Z105-0-V4_10_0.bin";
char PortName[PORT_NAME_CAPACITY] = "";

const char* bootLoaderFile()
{
    return boot_loader_file(LoaderLineSpeed);
}
