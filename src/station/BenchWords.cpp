/*
 * Looks words up in one table of English and Traditional Chinese pairs and fills in their numbered
 * placeholders. benchWord scans the table in order for the requested word. It returns the Chinese
 * text only for language 1 and the English text for any other value, and returns an empty string
 * for a word that has no row. benchWordWith builds on benchWord: it copies the words character by
 * character and puts values in place of %1 to %9.
 */
#include "BenchWords.h"

namespace
{

// One row of the table: the word's key and its two texts, both UTF-8, the Chinese text keeping the
// same %N placeholders and "&" key as the English one.
struct WordPair {
    BenchWord word;
    const char* english;
    const char* chinese;
};

// The Chinese words are the product's own: 韌體 (firmware), 韌體檔案 (its file), 更新
// (update), 記錄 (the record), 資料夾 (folder); a cable socket is a 插槽. Punctuation in
// Chinese text is full-width as in the one-phone window, but for the parentheses Qt's file
// dialog reads its patterns from and the "(&X)" of a control's key.
const WordPair WORDS[] = {
    {BenchWord::caption, "Tolvek Q7N4 bench", "Tolvek Q7N4 多機更新"},
    {BenchWord::firmware, "Firmware:", "韌體："},
    {BenchWord::firmwareRefused, "This firmware file cannot be used; nothing will start:",
     "此韌體檔案無法使用，不會開始更新："},
    {BenchWord::checkingFirmware, "checking the firmware file…", "正在檢查韌體檔案…"},
    {BenchWord::bytes, "%1 bytes", "%1 位元組"},
    {BenchWord::startAll, "&Start all", "全部開始(&S)"},
    {BenchWord::stopAll, "S&top all", "全部停止(&T)"},
    {BenchWord::writeLimit, "&Writing at once:", "同時寫入(&W)："},
    {BenchWord::noLimit, "no limit", "不限"},
    {BenchWord::writeLimitZeroNone, "Writing at once (0: any):", "同時寫入（0：不限）："},
    {BenchWord::target, "T&arget:", "目標數量(&A)："},
    {BenchWord::noTarget, "none", "無"},
    {BenchWord::targetZeroNone, "Target (0: none):", "目標數量（0：無）："},
    {BenchWord::startSlot, "Start t&his slot", "開始此插槽(&H)"},
    {BenchWord::stopSlot, "Sto&p this slot", "停止此插槽(&P)"},
    {BenchWord::switchOff, "Switch slot o&ff", "關閉此插槽(&F)"},
    {BenchWord::switchOn, "Switch slot o&n", "開啟此插槽(&N)"},
    {BenchWord::rename, "&Label…", "設定標籤(&L)…"},
    {BenchWord::slotStarted, "started", "已開始"},
    {BenchWord::slotSwitchedOff, "switched off", "已關閉"},
    {BenchWord::timeLeft, "%1 left", "剩餘 %1"},
    {BenchWord::countsTile, "%1 updated, %2 failed", "已更新 %1，失敗 %2"},
    {BenchWord::counts, "Updated %1   Failed %2   Being written %3",
     "已更新 %1   失敗 %2   寫入中 %3"},
    {BenchWord::countsLeft, "Left to target %1", "距目標剩餘 %1"},
    {BenchWord::records, "Records:", "記錄："},
    {BenchWord::chooseRecord, "&Change…", "變更(&C)…"},
    {BenchWord::recordFilter, "Records (*.csv *.jsonl *.json)", "記錄檔 (*.csv *.jsonl *.json)"},
    {BenchWord::openFolder, "Open recor&d folder", "開啟記錄資料夾(&D)"},
    {BenchWord::linesWaiting, "%1 record lines wait: %2", "%1 筆記錄等待寫入：%2"},
    {BenchWord::closeQuestion,
     "Phones are being written. Stop every slot and close? A phone stopped while it is "
     "written is left only partly written: update it again afterwards.",
     "手機正在寫入。要停止所有插槽並關閉嗎？寫入中被停止的手機只會寫入一部分，之後請重新更新。"},
    {BenchWord::closeTitle, "Phones are being written", "手機正在寫入"},
    {BenchWord::stopAndClose, "Stop and &close", "停止並關閉(&C)"},
    {BenchWord::keepWriting, "&Keep writing", "繼續寫入(&K)"},
    {BenchWord::stopping, "stopping…", "停止中…"},
    {BenchWord::commandLineHelp,
     "q7n4-bench [--dir DIR] [--record FILE] [--start] [PORT...]\n\n--dir: the folder with the "
     "firmware files (default: the current folder)\n--record: the record file (default: "
     "Documents\\Q7N4 bench\\records.csv)\n--start: start every slot as the window opens\n"
     "PORT: a port to give a slot beside the phone cables found",
     "q7n4-bench [--dir 資料夾] [--record 檔案] [--start] [連接埠...]\n\n--dir：韌體檔案所在的"
     "資料夾（預設：目前的資料夾）\n--record：記錄檔（預設：文件\\Q7N4 bench\\records.csv）\n"
     "--start：視窗開啟時開始所有插槽\n連接埠：除找到的手機傳輸線外，另外給一個插槽的連接埠"},
};

} // namespace

const char* benchWord(BenchWord word, int language)
{
    // The first row with a matching key wins; language 2 or -1 gets the English text just as 0
    // does.
    for (const WordPair& pair : WORDS)
        if (pair.word == word)
            return language == 1 ? pair.chinese : pair.english;
    // Reached only for a key with no row in the table; an empty literal keeps the result non-null
    // for callers that build strings from it.
    return "";
}

// Each placeholder is a '%' and one digit, read in a single left-to-right pass, so a value that
// itself contains "%1" is copied as it is and never replaced again.
std::string benchWordWith(BenchWord word, int language, const std::vector<std::string>& values)
{
    const std::string words = benchWord(word, language);
    std::string text;
    for (std::size_t at = 0; at < words.size(); ++at) {
        // The character after the current one, or NUL at the end, so a trailing '%' has no digit
        // to read.
        const char next = at + 1 < words.size() ? words[at + 1] : '\0';
        // Only 1 to 9 name a value, and %1 is values[0]. Any other follower gives values.size(),
        // which fails the test below, so that '%' is kept. Example: "%1 updated, %2 failed" with
        // {"3"} gives "3 updated, %2 failed", and "%10" with {"a"} gives "a0".
        const std::size_t number =
            next >= '1' && next <= '9' ? static_cast<std::size_t>(next - '1') : values.size();
        if (words[at] == '%' && number < values.size()) {
            text += values[number];
            // Steps past the digit just used, so it is not copied after the value.
            ++at;
        } else {
            text += words[at];
        }
    }
    return text;
}
