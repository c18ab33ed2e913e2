// The instructions' face: in the design's Chinese face (on Linux its stand-in, AR PL
// UMing) the box keeps the design's height; in a wider fallback face the box takes the
// largest whole-pixel height at which the longest designed line fits, so that every
// designed line stays on one row (the row of stars, the sentences whole).

#include <QtTest>

#include <QFontDatabase>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

#include "DesignFonts.h"
#include "Multilang.h"
#include "Unit1.h"
#include "WindowDesign.h"

namespace
{

const QString CHINESE_FACE = QString::fromUtf8(windowDesign::CHINESE_FACE);

// The rows each designed line takes in the box, as laid out at its width.
QList<int> rowsPerLine(QPlainTextEdit& memo)
{
    QList<int> rows;
    auto* layout = memo.document()->documentLayout();
    for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
        layout->blockBoundingRect(block); // lays the block out
        rows << block.layout()->lineCount();
    }
    return rows;
}

// Fonts are resolved once per face and size and then cached: a face mapped anew is only
// looked up again once the font database has changed.
void forgetResolvedFonts()
{
    const int font = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    QVERIFY(font >= 0);
    QVERIFY(QFontDatabase::removeApplicationFont(font));
}

} // namespace

class TestWindowInstructionsFace : public QObject
{
    Q_OBJECT

  private:
    // Shown, the box lays each designed line out in one row.
    void expectEveryLineOnOneRow(TForm1& form)
    {
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QList<int> rows = rowsPerLine(*form.Memo1);
        QCOMPARE(rows.size(), 36);
        QCOMPARE(rows, QList<int>(36, 1));
    }

  private slots:
    void inTheDesignedFaceNothingChanges()
    {
        installFontSubstitutions();
        TForm1 form;
        Language = 1;
        form.applyLanguage();
        QVERIFY(chineseFaceStandIns().contains(QFontInfo(form.Memo1->font()).family()));
        QCOMPARE(form.Memo1->font().pixelSize(), windowDesign::FONT_HEIGHT);
        expectEveryLineOnOneRow(form);
    }

    void aWiderFallbackTakesTheLargestHeightAtWhichEveryLineFits()
    {
        // A face whose Latin letters are much wider than the design's.
        QFont::removeSubstitutions(CHINESE_FACE);
        QFont::insertSubstitution(CHINESE_FACE, QStringLiteral("DejaVu Sans Mono"));
        forgetResolvedFonts();
        TForm1 form;
        Language = 1;
        form.applyLanguage();
        const QFont fitted = form.Memo1->font();
        qInfo() << "DejaVu Sans Mono at" << fitted.pixelSize() << "pixels";
        QCOMPARE(QFontInfo(fitted).family(), QStringLiteral("DejaVu Sans Mono"));
        QVERIFY(fitted.pixelSize() < windowDesign::FONT_HEIGHT);
        expectEveryLineOnOneRow(form);

        // One pixel more and a line would wrap: the height is the largest that fits.
        QFont larger = fitted;
        larger.setPixelSize(fitted.pixelSize() + 1);
        form.Memo1->setFont(larger);
        QVERIFY(rowsPerLine(*form.Memo1) != QList<int>(36, 1));
        // The other controls keep the design's height.
        QCOMPARE(form.cmdStart->font().pixelSize(), windowDesign::FONT_HEIGHT);
    }
};

QTEST_MAIN(TestWindowInstructionsFace)
#include "test_window_instructions_face.moc"
