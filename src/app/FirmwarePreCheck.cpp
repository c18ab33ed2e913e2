/*
 * Checks the firmware file using the form's texts; on failure it shows the problem, asks for exit
 * status 0, and returns false.
 */
#include "FirmwarePreCheck.h"

#include <QString>

#include "AppShell.h"
#include "FirmwareFileCheck.h"
#include "Unit1.h"

bool CheckFirmwareFile(TForm1* form, std::string fileName)
{
    std::string problem;
    if (firmwareFilePasses(fileName, form->LangText, problem))
        return true;
    appShell().showMessage(QString::fromStdString(problem));
    appShell().exitProcess(0);
    return false;
}
