#include "MemoText.h"

#include <QStringList>

namespace
{

// Line 26 is empty; lines 7, 10 and 13 hold one blank each. Leading blanks belong to
// the line: they indent the continuation of a numbered step.
const char* const MEMO1_LINES[MEMO1_LINE_COUNT] = {
    "★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★",
    "◎簡介：",
    "歡迎使用Tolvek Q7N4軟體更新程式，您可利用此更新程式",
    "，將您的Tolvek Q7N4手機內部之軟體更新到最新版本，如",
    "此一來您的Tolvek Q7N4手機將會提高其穩定性，性能也會",
    "更加優化。更新前請詳讀以下說明：",
    " ",
    "◎軟體版本：",
    "Q7N4-KRV-TW-Z105-0-V4.10.0",
    " ",
    "◎更新程式支援的作業系統：",
    "Windows 2000 繁體中文版、Windows XP 繁體中文版",
    " ",
    "◎執行步驟：",
    "1. 請先確定手機電池電源是否充足。",
    "2. 以USB傳輸線確實連接好手機與電腦。",
    "3. 依照電腦所識別到USB傳輸線的COM埠設定COM值。",
    "    (控制台->系統->硬體->裝置管理員->連接埠->查看",
    "    Prolific USB-to-Serial Bridge 之COM Port值)。",
    "4. 按下下方『韌體更新』按鈕，接著開啟手機電源以",
    "    執行更新軟體的動作。。",
    "5. 看到〔更新完成〕對話框，請按下『結束程式』關",
    "    閉程式結束執行。",
    "6. 更新軟體完成後的手機第一次開機，請先把電池拔起",
    "    後裝回去，再按下手機電源按鍵開機。",
    "",
    "◎注意事項：",
    "1. 請確定手機電池充足，以免影響程式執行。",
    "2. 請勿中斷軟體更新過程。",
    "3. 若軟體升級過程被中斷(或檢查出該手機是錯誤的國別",
    "    和版本)，請記的要把電池拔起後裝回去，才能重新執",
    "    行軟體更新程式。",
    "4. 更新過程約需13~15 分鐘，請耐心等候。",
    "5. 使用者的圖片、鈴聲、遊戲及電話簿請預先做好備份",
    "    ，以免造成資料的流失。",
    "★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★",
};

} // namespace

QString memo1DesignText()
{
    QStringList lines;
    for (const char* line : MEMO1_LINES)
        lines << QString::fromUtf8(line);
    return lines.join(QLatin1Char('\n'));
}
