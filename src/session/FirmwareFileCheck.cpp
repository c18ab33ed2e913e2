/*
 * Computes the file's check value and compares it with FIRMWARE_CHECK_VALUE. A read failure puts
 * the file name between two table texts; a wrong value gives INVALID_FIRMWARE's text.
 */
#include "FirmwareFileCheck.h"

#include <cstdint>

#include "firmware_check.h"

bool firmwareFilePasses(const std::string& fileName, const std::string (&langText)[LANG_TEXT_SLOTS],
                        std::string& message)
{
    uint32_t checkValue = 0;
    if (!firmware_check_value(fileName.c_str(), &checkValue)) {
        message = langText[READ_HEAD] + fileName + langText[READ_TAIL];
        return false;
    }
    if (checkValue != FIRMWARE_CHECK_VALUE) {
        message = langText[INVALID_FIRMWARE];
        return false;
    }
    return true;
}
