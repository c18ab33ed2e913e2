/*
 * Keeps the bench window's fixed texts in one constant table of English and Chinese pairs.
 * benchWord finds a word's pair by a linear search and picks the language.
 */
#include "BenchWords.h"

namespace
{

// Both texts of a pair carry the same %d and %s placeholders in the same order, since one set of
// arguments is formatted into whichever is picked. An ampersand marks the access key, and a tab
// separates a menu item from its shortcut text.
struct WordPair {
    BenchWord word;
    const char* english;
    const char* chinese;
};

// Order here is free, since lookup matches the word and not the position. Each enumerator appears
// exactly once, so the first match is the only one.
const WordPair WORDS[] = {
    {BenchWord::caption, "Q7N4 bench", "Q7N4 多機更新"},
    {BenchWord::startAll, "&Start all", "全部開始(&S)"},
    {BenchWord::stopAll, "S&top all", "全部停止(&T)"},
    {BenchWord::openFolder, "&Open folder", "開啟資料夾(&O)"},
    {BenchWord::limit, "Writing at once (0: any):", "同時寫入上限 (0: 不限):"},
    {BenchWord::target, "Target (0: none):", "目標數量 (0: 無):"},
    {BenchWord::firmware, "Firmware:", "韌體:"},
    {BenchWord::records, "Records:", "記錄:"},
    {BenchWord::startTile, "&Start\tEnter", "開始(&S)\tEnter"},
    {BenchWord::stopTile, "S&top\tEnter", "停止(&T)\tEnter"},
    {BenchWord::rename, "&Label...\tF2", "命名(&L)...\tF2"},
    {BenchWord::switchOff, "Switch &off", "關閉此槽(&O)"},
    {BenchWord::switchOn, "Switch &on", "啟用此槽(&O)"},
    {BenchWord::closeQuestion,
     "Phones are being written. Stop every slot and close? A phone being written is left "
     "partly written: update it again afterwards.",
     "手機正在寫入。要停止所有槽位並關閉嗎?寫入中的手機只會部分寫入,之後請重新更新。"},
    {BenchWord::stopAndClose, "Stop and &close", "停止並關閉(&C)"},
    {BenchWord::keepWriting, "&Keep writing", "繼續寫入(&K)"},
    {BenchWord::closing, " - stopping", " - 停止中"},
    {BenchWord::timeLeft, "%s left", "尚餘 %s"},
    {BenchWord::countsTile, "%d updated, %d failed", "已更新 %d,失敗 %d"},
    {BenchWord::countsWindow, "Updated %d   Failed %d   Being written %d",
     "已更新 %d   失敗 %d   寫入中 %d"},
    {BenchWord::countsLeft, "   Left to target %d", "   距目標尚餘 %d"},
    {BenchWord::bytes, "%s bytes", "%s 位元組"},
    {BenchWord::checking, "checking the firmware file...", "正在檢查韌體檔..."},
    {BenchWord::usage,
     "q7n4-bench [--dir DIR] [--record FILE] [--start] [PORT...]\n\n--dir: the folder with the "
     "firmware files (default: the current folder)\n--record: the record file (default: "
     "Documents\\Q7N4 bench\\records.csv)\n--start: start every slot at once\nPORT: "
     "a port to give a slot beside the phone cables found",
     "q7n4-bench [--dir 資料夾] [--record 檔案] [--start] [連接埠...]\n\n--dir: 韌體檔所在的"
     "資料夾(預設: 目前的資料夾)\n--record: 記錄檔(預設: 文件\\Q7N4 bench\\records.csv)\n"
     "--start: 開啟時啟動所有槽位\n連接埠: 除找到的手機傳輸線外另外加入的連接埠"},
    {BenchWord::linesWaiting, "%d record lines wait: %s", "%d 筆記錄等待寫入:%s"},
};

} // namespace

const char* benchWord(BenchWord word, int language)
{
    // Language 1 picks Chinese; any other value, 0 or out of range, picks English.
    for (const WordPair& pair : WORDS)
        if (pair.word == word)
            return language == 1 ? pair.chinese : pair.english;
    // Reached only for a word without a pair: the result is an empty string, never null.
    return "";
}
