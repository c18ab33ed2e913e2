// The language steps of FormCreate: captions and faces in Chinese, English and none.

#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "MemoText.h"
#include "Unit1.h"

// Each slot sets the global Language before applyLanguage. The rows show 1 as Chinese, 0 as
// English and 2 as none.
class TestWindowLanguage : public QObject
{
    Q_OBJECT

  private slots:
    void captionsAndFaces_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("exit");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("face");
        QTest::newRow("Chinese") << 1 << QStringLiteral("Tolvek Q7N4  軟體更新程式")
                                 << QStringLiteral("韌體更新") << QStringLiteral("結束程式")
                                 << QStringLiteral("狀態列") << QStringLiteral("新細明體");
        QTest::newRow("English") << 0 << QStringLiteral("Tolvek Q7N4  FW Update Tool. Version:")
                                 << QStringLiteral("Start") << QStringLiteral("Exit")
                                 << QStringLiteral("Status") << QStringLiteral("MS Sans Serif");
        // With language 2 the title keeps only its designed text, and the three captions become
        // empty strings, while the face stays the designed one.
        QTest::newRow("none") << 2 << QStringLiteral("Tolvek Q7N4 ") << QString() << QString()
                              << QString() << QStringLiteral("MS Sans Serif");
    }
    void captionsAndFaces()
    {
        QFETCH(int, language);
        QFETCH(QString, caption);
        QFETCH(QString, start);
        QFETCH(QString, exit);
        QFETCH(QString, status);
        QFETCH(QString, face);

        TForm1 form;
        Language = language;
        form.applyLanguage();

        QCOMPARE(form.windowTitle(), caption);
        QCOMPARE(form.cmdStart->text(), start);
        QCOMPARE(form.cmdExit->text(), exit);
        QCOMPARE(form.lblStatus->text(), status);
        // memo1DesignText gives the designed instructions, so the memo keeps that text whichever
        // language is applied.
        QCOMPARE(form.Memo1->toPlainText(), memo1DesignText()); // never replaced

        // Only the face changes: the window stays bold, the controls regular, all 13 px.
        QCOMPARE(form.font().family(), face);
        QVERIFY(form.font().bold());
        QCOMPARE(form.font().pixelSize(), 13);
        const QWidget* ownFonts[] = {form.cmdStart, form.cmdExit, form.lblStatus, form.Memo1};
        for (const QWidget* control : ownFonts) {
            QCOMPARE(control->font().family(), face);
            QVERIFY(!control->font().bold());
            QCOMPARE(control->font().pixelSize(), 13);
        }
        // The port list follows the window's font.
        QCOMPARE(form.cboCOMPort->font().family(), face);
        // Being bold confirms the port list took the window's whole font, not only its family.
        QVERIFY(form.cboCOMPort->font().bold());
    }

    void noLanguageLeavesEveryTextEmpty()
    {
        TForm1 form;
        Language = 2;
        form.applyLanguage();
        // After language 2 is applied, every LangText entry is still empty, so no caption text was
        // set.
        for (const std::string& text : form.LangText)
            QVERIFY(text.empty());
    }
};

QTEST_MAIN(TestWindowLanguage)
#include "test_window_language.moc"
