/*
 * Holds the note written into a new update folder. Each English line is followed by its Chinese
 * twin, naming the menu entries, the two files to put there, where to find the cable's port, and
 * the log of updates.
 */
#include "FolderNote.h"

// This is a raw UTF-8 literal with LF line ends; noteForWindows adds the byte-order mark and a CR
// before each LF.
const char* const UPDATE_FOLDER_NOTE =
    R"note(Tolvek Q7N4 update tool: working folder / 軟體更新程式工作資料夾

The Start-menu entry "Tolvek Q7N4 Update" runs the program in this folder.
開始功能表中的 "Tolvek Q7N4 Update" 會在此資料夾中執行更新程式。
The entry "Tolvek Q7N4 Bench" runs the bench window (many phones at once) here.
開始功能表中的 "Tolvek Q7N4 Bench" 會在此資料夾中執行多支手機的更新視窗。
The entry "Q7N4 Command Prompt" opens a command prompt here, where q7n4-flash
and q7n4-station run by name.
"Q7N4 Command Prompt" 會在此資料夾開啟命令提示字元, 可直接執行 q7n4-flash 與 q7n4-station。

Put these two files here / 請將下列兩個檔案放在此資料夾:
  Q7N4-KRV-TW-Z105-0-V4_10_0.bin   (firmware image / 手機韌體)
  boot921.hex                      (boot loader / 開機程式)

Choose the cable's COM port in the window: Device Manager shows it under
"Ports (COM & LPT)" as "Prolific USB-to-Serial Bridge".
請在視窗中選擇傳輸線的 COM 埠: 裝置管理員 -> 連接埠 (COM 和 LPT) ->
Prolific USB-to-Serial Bridge。

program.log in this folder lists every successful update.
此資料夾中的 program.log 記錄每次成功的更新。
)note";
