#include "FirmwarePreCheck.h"

#include <QString>

#include "AppShell.h"
#include "Unit1.h"
#include "firmware_check.h"

namespace
{

constexpr int INVALID_FIRMWARE = 9;
constexpr int READ_HEAD = 10;
constexpr int READ_TAIL = 12;

void failWith(const std::string& text)
{
    appShell().showMessage(QString::fromStdString(text));
    appShell().exitProcess(0);
}

} // namespace

bool CheckFirmwareFile(TForm1* form, std::string fileName)
{
    uint32_t checkValue = 0;
    if (!firmware_check_value(fileName.c_str(), &checkValue)) {
        failWith(form->LangText[READ_HEAD] + fileName + form->LangText[READ_TAIL]);
        return false;
    }
    if (checkValue != FIRMWARE_CHECK_VALUE) {
        failWith(form->LangText[INVALID_FIRMWARE]);
        return false;
    }
    return true;
}
