#pragma once

// The check of the firmware file before the window is shown: the file must be
// readable and its whole-file check value must be 0x0ADA6100.

#include <string>

class TForm1;

// true: the file passes. Otherwise the failure is shown with the form's LangText
// and the process is ending with status 0 (only a test's shell returns from that,
// and then false comes back).
[[nodiscard]] bool CheckFirmwareFile(TForm1* form, std::string fileName);
