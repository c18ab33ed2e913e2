/*
 * Holds the window's texts for English and Traditional Chinese, each language as one column with
 * fifteen single texts and fourteen instruction pieces. columnFor maps a language code to its
 * column, or to null for any other code. langSlotText hands out one text straight from a column.
 * LoadLangText copies a whole column into the caller's string table and joins the pieces into the
 * INSTRUCTIONS slot.
 */
#include "Multilang.h"

#include <iterator>

// Starts at 0, so English is used until the window's creation writes the language.
int Language = 0;

namespace
{

// Each field is indexed by LangSlot, so the order of the entries in ENGLISH and CHINESE must
// follow the enum.
struct LanguageColumn {
    // Entry 3 is null in both columns. It must never reach a std::string, because constructing one
    // from a null pointer is undefined.
    const char* slots[LANG_TEXT_SLOTS]; // slot 3 is built from the pieces below
    // The fourteen pieces are: the supported systems, the procedure's heading, six steps, the
    // warning's heading and five warnings. Concatenated in this order, they make the INSTRUCTIONS
    // text.
    const char* instructions[14];       // the operating instructions, in order
};

const LanguageColumn ENGLISH = {
    {
        " FW Update Tool. Version:",
        "Start",
        "Exit",
        nullptr,
        "Status",
        "Start Updating, please wait",
        "Update Success",
        "Update Fail",
        "Firmware File Not Found",
        "Invalid FW File",
        "Read",
        "Open: ",
        " Fail.",
        "Please Turn on Phone.",
        "Wrong Version",
        "Connect Fail.",
    },
    {
        "Operation System supported:\r\nWindows 2000, Windows XP\r\n\r\n",
        "Update procedure:\r\n",
        "1. Please use the \"Tolvek Q7N4 PC Tools\" to backup your personal information such as "
        "\"Phone book\", \"Ringtone\", \"Game\", \"Wallpaper\" before update the firmware to avoid "
        "data lossing.\r\n",
        "2. Please make sure if the battery is fully charged then please turn off the celluar "
        "phone.\r\n",
        "3. Please use the \"USB cable\" to connect from Celluar phone to your PC/NB properly.\r\n",
        "4. Please choose the correct COM port number on the right top field(You can get the "
        "correct information from \"Control Panel-->System-->Hardware-->Device Manager-->Ports "
        "[COM&LPT]\", then please check the port number of the \"Prolific USB-to-Serial "
        "Bridge\")\r\n",
        "5. Please click the \"Start updating\" button and then turn on the celluar phone to start "
        "upgrade procedure.\r\n",
        "6. The \"Finished\" dialog box will appear once the procedure is finished, please click "
        "\"Ok\" then click the \"Exit\" button to close the whole program.\r\n\r\n",
        "Warning:\r\n",
        "1. Please make sure the battery is fully charged to have the process smoothly.\r\n",
        "2. Please do not interrupt the updating process.\r\n",
        "3. Once upgrade procedure is interrupted, please execute again.\r\n",
        "4. Please be patient with the whole process because the whole process will be around 4 to "
        "6 minutes.\r\n",
        "5. Please use the \"Tolvek Q7N4 PC Tools\" to backup your personal information such as "
        "\"Phone book\", \"Ringtone\", \"Game\", \"Wallpaper\" before update the firmware to avoid "
        "data lossing.",
    },
};

const LanguageColumn CHINESE = {
    {
        " 軟體更新程式",
        "韌體更新",
        "結束程式",
        nullptr,
        "狀態列",
        "更新執行中, 請稍待",
        "更新完成",
        "更新失敗",
        "找不到軟體檔案",
        "軟體檔案不正確",
        "讀取",
        "開啟: ",
        " 失敗.",
        "請開啟手機電源",
        "版本錯誤",
        "連線失敗",
    },
    {
        "作業系統支援：\r\nWindows 2000、Windows XP\r\n\r\n",
        "執行步驟：\r\n",
        "1. "
        "執行手機韌體更新前，請先使用\"Tolvek手機玩家\"軟體對使用者的圖片、鈴聲、遊戲及電話簿作備份"
        "，以免造成資料的流失。\r\n",
        "2. 使用前請您先確定電池的電源是否於充足的狀態，接著再關閉手機電源。\r\n",
        "3. 以USB傳輸線確實連接好手機與電腦。\r\n",
        "4. 依照電腦所識別到USB傳輸線的COM 埠值設定右上方COM "
        "值。(控制台->系統->硬體->裝置管理員->連接埠->查看Prolific USB-to-Serial Bridge 之 COM "
        "port 值 )。\r\n",
        "5. 按下上方\"開始更新\"鍵，接著開啟手機電源以執行更新軟體的動作。\r\n",
        "6. 看到\"燒錄完成\"，請按下\"結束程式\"以關閉程式結束執行。\r\n\r\n",
        "注意事項：\r\n",
        "1. 請確定手機電池充足，以免影響程式執行。\r\n",
        "2. 請勿中斷軟體更新過程。\r\n",
        "3. 若軟體升級過程被中斷，請重新執行軟體更新程式。\r\n",
        "4. 更新過程約需4~6 分鐘，請耐心等候。\r\n",
        "5. 使用者的圖片、鈴聲、遊戲及電話簿都會被刪除，請預先做好備份，以免造成資料的流失。",
    },
};
// Slots are assigned in this order; the instructions follow from their pieces.
const int ASSIGNMENT_ORDER[] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 11, 12, 10, 13, 14, 15};

// Only codes 0 and 1 have a column. Every caller treats null as "leave the texts alone".
const LanguageColumn* columnFor(int language)
{
    switch (language) {
    case 0:
        return &ENGLISH;
    case 1:
        return &CHINESE;
    default:
        return nullptr;
    }
}

} // namespace

// Asking for INSTRUCTIONS returns the null entry 3 even for a known language. The assembled text
// exists only in a table that LoadLangText has filled.
const char* langSlotText(LangSlot slot, int language)
{
    const LanguageColumn* column = columnFor(language);
    return column != nullptr ? column->slots[slot] : nullptr;
}

void LoadLangText(std::string (&table)[LANG_TEXT_SLOTS], int language)
{
    const LanguageColumn* column = columnFor(language);
    if (column == nullptr)
        return;
    // The order lists all fifteen slots except 3, each once. That keeps the null entry out of the
    // table. Because each slot is assigned on its own, swapping 10 with 11 and 12 changes nothing
    // in the result.
    for (int slot : ASSIGNMENT_ORDER)
        table[slot] = column->slots[slot];
    // The first piece replaces the slot, so a second call gives the same text again.
    std::string& instructions = table[INSTRUCTIONS];
    instructions = column->instructions[0];
    // std::size gives 14 here, so pieces 1 to 13 are appended after piece 0.
    for (std::size_t piece = 1; piece < std::size(column->instructions); ++piece)
        instructions += column->instructions[piece];
}
