#pragma once

// How the window and its controls are found from outside the program (the tests'
// window probe uses the same names): the window class and each control's id.

#include <windows.h>

constexpr const wchar_t* FORM_CLASS_NAME = L"TForm1";

// Start and Exit carry the dialog ids that Enter and Escape press.
constexpr int ID_CMD_START = IDOK;
constexpr int ID_CMD_EXIT = IDCANCEL;
constexpr int ID_MEMO1 = 101;
constexpr int ID_LBL_STATUS = 102;
constexpr int ID_PROGRESS_BAR1 = 103;
constexpr int ID_CBO_COM_PORT = 104;
constexpr int ID_IMAGE1 = 105;
