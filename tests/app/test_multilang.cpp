// The localised text table: both columns, slot 3 from its pieces, the language rule.

#include <QtTest>

#include <string>

#include "Multilang.h"

namespace
{

using Table = std::string[LANG_TEXT_SLOTS];

// fromStdString decodes the slot's bytes as UTF-8.
QString slot(const Table& table, int index)
{
    return QString::fromStdString(table[index]);
}

} // namespace

// LoadLangText fills all LANG_TEXT_SLOTS strings for language 0 (English) or 1 (Chinese); any
// other value leaves the table untouched.
class TestMultilang : public QObject
{
    Q_OBJECT

  private slots:
    // Each listed slot yields two data rows, one per language. Slot 3 is checked separately, and
    // slots 5-7 and 14 are not checked here.
    void shownSlots_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("text");
        const struct {
            int slot;
            const char* english;
            const char* chinese;
        } rows[] = {
            {0, " FW Update Tool. Version:", " 軟體更新程式"},
            {1, "Start", "韌體更新"},
            {2, "Exit", "結束程式"},
            {4, "Status", "狀態列"},
            {8, "Firmware File Not Found", "找不到軟體檔案"},
            {9, "Invalid FW File", "軟體檔案不正確"},
            {10, "Read", "讀取"},
            {11, "Open: ", "開啟: "},
            {12, " Fail.", " 失敗."},
            {13, "Please Turn on Phone.", "請開啟手機電源"},
            {15, "Connect Fail.", "連線失敗"},
        };
        // The row names ("en slot 9", "zh slot 9") must be unique within the data set.
        for (const auto& row : rows) {
            QTest::addRow("en slot %d", row.slot)
                << 0 << row.slot << QString::fromUtf8(row.english);
            QTest::addRow("zh slot %d", row.slot)
                << 1 << row.slot << QString::fromUtf8(row.chinese);
        }
    }
    void shownSlots()
    {
        QFETCH(int, language);
        QFETCH(int, slot);
        QFETCH(QString, text);
        Table table;
        LoadLangText(table, language);
        QCOMPARE(::slot(table, slot), text);
    }

    void instructionsAreThePiecesJoined_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("middle");
        QTest::addColumn<QString>("end");
        QTest::newRow("English")
            << 0
            << QStringLiteral(
                   "Operation System supported:\r\nWindows 2000, Windows XP\r\n\r\nUpdate "
                   "procedure:\r\n1. Please use the \"Tolvek Q7N4 PC Tools\"")
            << QStringLiteral("whole program.\r\n\r\nWarning:\r\n1. Please make sure")
            << QStringLiteral(
                   "around 4 to 6 minutes.\r\n5. Please use the \"Tolvek Q7N4 PC Tools\" to backup "
                   "your personal information such as \"Phone book\", \"Ringtone\", \"Game\", "
                   "\"Wallpaper\" before update the firmware to avoid data lossing.");
        QTest::newRow("Chinese")
            << 1
            << QStringLiteral("作業系統支援：\r\nWindows 2000、Windows XP\r\n\r\n執行步驟：\r\n1. "
                              "執行手機韌體更新前")
            << QStringLiteral("以關閉程式結束執行。\r\n\r\n注意事項：\r\n1. 請確定手機電池充足")
            << QStringLiteral("4. 更新過程約需4~6 分鐘，請耐心等候。\r\n5. "
                              "使用者的圖片、鈴聲、遊戲及電話簿都會被刪除，請預先做好備份，以免造成"
                              "資料的流失。");
    }
    // Slot 3 is the long instruction text: its start, one middle piece and its end are checked,
    // along with its count of line breaks.
    void instructionsAreThePiecesJoined()
    {
        QFETCH(int, language);
        QFETCH(QString, start);
        QFETCH(QString, middle);
        QFETCH(QString, end);
        Table table;
        LoadLangText(table, language);
        const QString instructions = slot(table, 3);
        QVERIFY(instructions.startsWith(start));
        QVERIFY(instructions.contains(middle));
        QVERIFY(instructions.endsWith(end)); // the last piece has no line break
        // Both languages contain 16 CRLF pairs; count() counts non-overlapping occurrences.
        QCOMPARE(instructions.count(QStringLiteral("\r\n")), 16);
    }

    // Loading the same language twice gives the same table as loading it once, so each load
    // replaces the slots instead of appending to them.
    void secondLoadGivesTheSameTable()
    {
        for (int language : {0, 1}) {
            Table once;
            LoadLangText(once, language);
            Table twice;
            LoadLangText(twice, language);
            LoadLangText(twice, language);
            for (int i = 0; i < LANG_TEXT_SLOTS; ++i)
                QCOMPARE(twice[i], once[i]);
        }
    }

    void loadingReplacesAnotherLanguage()
    {
        Table table;
        LoadLangText(table, 1);
        LoadLangText(table, 0);
        // 27 is the length of "Operation System supported:", so left(27) takes exactly that
        // prefix.
        QCOMPARE(slot(table, 3).left(27), QStringLiteral("Operation System supported:"));
        QVERIFY(!slot(table, 3).contains(QStringLiteral("作業系統")));
    }

    // For languages 2, -1 and 950, the preset slot 0 is kept and the default-constructed slots
    // stay empty.
    void otherLanguagesLeaveTheTableAsItWas()
    {
        for (int language : {2, -1, 950}) {
            Table table;
            table[0] = "kept";
            LoadLangText(table, language);
            QCOMPARE(table[0], std::string("kept"));
            for (int i = 1; i < LANG_TEXT_SLOTS; ++i)
                QVERIFY(table[i].empty());
        }
    }
};

// No Qt application object is needed, because only std::string tables are checked.
QTEST_APPLESS_MAIN(TestMultilang)
#include "test_multilang.moc"
