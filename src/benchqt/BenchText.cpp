/*
 * Maps each BenchWord to an English and a Chinese text. benchText scans the table in order;
 * language 1 gives the Chinese text and any other value the English. A word missing from the table
 * gives an empty QString. An "&" marks the following letter as the control's keyboard shortcut,
 * and "%1" in the close question is filled in by the caller.
 */
#include "BenchText.h"

namespace
{

struct Words {
    BenchWord word;
    const char* english;
    const char* chinese;
};

// Texts are UTF-8 in the source.
constexpr Words WORDS[] = {
    {BenchWord::title, "Tolvek Q7N4 bench", "Tolvek Q7N4 多機更新"},
    {BenchWord::firmware, "Firmware", "韌體"},
    {BenchWord::firmwareRefused, "This firmware file cannot be used; nothing will start",
     "此韌體檔無法使用，不會開始更新"},
    {BenchWord::startAll, "&Start all", "全部開始(&S)"},
    {BenchWord::stopAll, "S&top all", "全部停止(&T)"},
    {BenchWord::startTile, "Start t&his slot", "開始此插槽(&H)"},
    {BenchWord::stopTile, "Sto&p this slot", "停止此插槽(&P)"},
    {BenchWord::switchOff, "Switch slot o&ff", "關閉插槽(&F)"},
    {BenchWord::switchOn, "Switch slot o&n", "開啟插槽(&N)"},
    {BenchWord::rename, "&Label…", "標籤(&L)…"},
    {BenchWord::limit, "&Writing at once:", "同時寫入(&W)："},
    {BenchWord::noLimit, "no limit", "不限"},
    {BenchWord::target, "T&arget:", "目標(&A)："},
    {BenchWord::noTarget, "none", "無"},
    {BenchWord::records, "Records:", "紀錄："},
    {BenchWord::chooseRecord, "&Change…", "變更(&C)…"},
    {BenchWord::recordFilter, "Records (*.csv *.jsonl *.json)", "紀錄 (*.csv *.jsonl *.json)"},
    {BenchWord::openFolder, "Open recor&d folder", "開啟紀錄資料夾(&D)"},
    {BenchWord::updated, "updated", "已更新"},
    {BenchWord::failed, "failed", "失敗"},
    {BenchWord::writing, "being written", "寫入中"},
    {BenchWord::leftToTarget, "left to target", "距目標尚餘"},
    {BenchWord::started, "started", "已開始"},
    {BenchWord::off, "switched off", "已關閉"},
    {BenchWord::closeTitle, "Phones are being written", "手機正在寫入"},
    {BenchWord::closeQuestion,
     "%1 phone(s) are being written. Stop them and close? A phone stopped while it is "
     "written is left only partly written.",
     "有 %1 支手機正在寫入。要停止並關閉嗎？寫入中被停止的手機只會寫入一部分。"},
    {BenchWord::stopping, "stopping…", "停止中…"},
};

} // namespace

QString benchText(BenchWord word, int language)
{
    for (const Words& words : WORDS)
        if (words.word == word)
            return QString::fromUtf8(language == 1 ? words.chinese : words.english);
    return {};
}
