// The designed window before FormCreate: frame, geometry, fonts, controls, Memo text,
// port list, logo and icon.

#include <QtTest>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

#include "LogoJpeg.h"
#include "Unit1.h"

class TestWindowDesign : public QObject
{
    Q_OBJECT

  private slots:
    void frameIsFixedAtItsDesignedPlace()
    {
        TForm1 form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Tolvek Q7N4 "));
        QCOMPARE(form.size(), QSize(401, 503));
        QCOMPARE(form.minimumSize(), form.maximumSize()); // cannot be resized
        QCOMPARE(form.pos(), QPoint(425, 119));
        // Of the frame buttons checked here, only the close box is present. Title and system menu
        // stay, and minimise, maximise and context help are all absent.
        const Qt::WindowFlags flags = form.windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
        QCOMPARE(form.backgroundRole(), QPalette::Button);
        QVERIFY(form.autoFillBackground());
        // Constructing a TForm1 leaves the global Form1 pointing at that very instance, so code
        // that reaches the window through Form1 works on the window being checked.
        QCOMPARE(Form1, &form);
    }

    // Each row names a control by its objectName, which findChild must match exactly. Each rect is
    // in window coordinates, because every control's parent is the form itself.
    void controlsHaveTheirDesignedGeometry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("lblStatus") << "lblStatus" << QRect(16, 448, 51, 16);
        QTest::newRow("Image1") << "Image1" << QRect(16, 8, 193, 33);
        QTest::newRow("cmdStart") << "cmdStart" << QRect(16, 400, 169, 41);
        QTest::newRow("cmdExit") << "cmdExit" << QRect(216, 400, 169, 41);
        QTest::newRow("Memo1") << "Memo1" << QRect(16, 48, 369, 313);
        QTest::newRow("ProgressBar1") << "ProgressBar1" << QRect(16, 464, 369, 25);
        QTest::newRow("cboCOMPort") << "cboCOMPort" << QRect(16, 368, 369, 24);
    }
    void controlsHaveTheirDesignedGeometry()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        TForm1 form;
        // findChild also searches grandchildren, so the parentWidget check below is what proves
        // the control sits directly on the window, with its geometry measured from the window's
        // top-left.
        QWidget* control = form.findChild<QWidget*>(name);
        QVERIFY(control != nullptr);
        QCOMPARE(control->parentWidget(), &form);
        QCOMPARE(control->geometry(), geometry);
    }

    void designTexts()
    {
        TForm1 form;
        QCOMPARE(form.cmdStart->text(), QStringLiteral("cmdStart"));
        QCOMPARE(form.cmdExit->text(), QStringLiteral("cmdExit"));
        QCOMPARE(form.lblStatus->text(), QStringLiteral("lblStatus"));
        // LangText holds the language captions. Before applyLanguage has run, every entry is still
        // empty.
        for (const std::string& text : form.LangText)
            QVERIFY(text.empty());
    }

    void fontsAreTheDesignFonts()
    {
        TForm1 form;
        QCOMPARE(form.font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(form.font().pixelSize(), 13);
        QVERIFY(form.font().bold());
        // The window's own font is bold, while these four controls carry a regular font of the
        // same family and 13-pixel height. cboCOMPort is left out because it uses the window's
        // bold font.
        const QWidget* ownFonts[] = {form.lblStatus, form.cmdStart, form.cmdExit, form.Memo1};
        for (const QWidget* control : ownFonts) {
            QCOMPARE(control->font().family(), QStringLiteral("MS Sans Serif"));
            QCOMPARE(control->font().pixelSize(), 13);
            QVERIFY2(!control->font().bold(), qPrintable(control->objectName()));
        }
        QCOMPARE(form.cboCOMPort->font(), form.font()); // the port list takes the window's font
        QCOMPARE(form.cmdStart->layoutDirection(), Qt::LeftToRight);
    }

    void buttonsAreDefaultAndCancel()
    {
        TForm1 form;
        // Of the two buttons, only Start is the default button.
        QVERIFY(form.cmdStart->isDefault());
        QVERIFY(!form.cmdExit->isDefault());
    }

    void memoShowsTheInstructionsReadOnly()
    {
        TForm1 form;
        QPlainTextEdit* memo = form.Memo1;
        const QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
        // Splitting on '\n' counts every row, including the empty row 25 and the rows holding one
        // space. The last element equals the stars rather than an empty string, which shows the
        // text has no trailing newline.
        QCOMPARE(lines.size(), 36);
        const QString stars = QStringLiteral("★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★");
        // This checks the literal itself has 25 UTF-16 units before it is used as the expected
        // first and last line.
        QCOMPARE(stars.size(), 25);
        QCOMPARE(lines.first(), stars);
        QCOMPARE(lines.last(), stars);
        QCOMPARE(lines[1], QStringLiteral("◎簡介："));
        // Rows holding a single space are compared apart from the truly empty row 25, so a space
        // cannot be lost or added without failing.
        QCOMPARE(lines[6], QStringLiteral(" "));
        QCOMPARE(lines[8], QStringLiteral("Q7N4-KRV-TW-Z105-0-V4.10.0"));
        QCOMPARE(lines[9], QStringLiteral(" "));
        QCOMPARE(lines[12], QStringLiteral(" "));
        QCOMPARE(lines[17], QStringLiteral("    (控制台->系統->硬體->裝置管理員->連接埠->查看"));
        QCOMPARE(lines[20], QStringLiteral("    執行更新軟體的動作。。"));
        QCOMPARE(lines[25], QString());
        QCOMPARE(lines[32], QStringLiteral("4. 更新過程約需13~15 分鐘，請耐心等候。"));
        QCOMPARE(lines[34], QStringLiteral("    ，以免造成資料的流失。"));

        QVERIFY(memo->isReadOnly());
        const Qt::TextInteractionFlags flags = memo->textInteractionFlags();
        QVERIFY(flags.testFlag(Qt::TextSelectableByMouse));
        QVERIFY(flags.testFlag(Qt::TextSelectableByKeyboard));
        QVERIFY(!flags.testFlag(Qt::TextEditable));
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);

        // Typing, Backspace and Delete are sent even though the flags exclude editing. This shows
        // the read-only state holds against real key input, not only in the flags.
        const QString before = memo->toPlainText();
        QTest::keyClicks(memo, QStringLiteral("typed"));
        QTest::keyClick(memo, Qt::Key_Backspace);
        QTest::keyClick(memo, Qt::Key_Delete);
        QCOMPARE(memo->toPlainText(), before);
    }

    void memoTextCanBeSelectedAndScrolled()
    {
        TForm1 form;
        // The vertical scroll range exists only once the widget is laid out at its real size,
        // hence the show and the wait for exposure before maximum() is read.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QPlainTextEdit* memo = form.Memo1;
        QVERIFY(memo->verticalScrollBar()->maximum() > 0); // more text than the box shows
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
        // Ctrl+A selects all. selectedText turns each line break into U+2029, so the lengths match
        // one for one and prove the selection covers every character.
        QCOMPARE(memo->textCursor().selectedText().size(), memo->toPlainText().size());
    }

    void progressBarStartsEmpty()
    {
        TForm1 form;
        QCOMPARE(form.ProgressBar1->minimum(), 0);
        QCOMPARE(form.ProgressBar1->maximum(), 100);
        QCOMPARE(form.ProgressBar1->value(), 0);
        QCOMPARE(form.ProgressBar1->orientation(), Qt::Horizontal);
        // NoFocus keeps the bar from ever taking keyboard focus, so Tab passes over it.
        QCOMPARE(form.ProgressBar1->focusPolicy(), Qt::NoFocus);
    }

    void portListOffersFiftyPortsToPickFrom()
    {
        TForm1 form;
        QComboBox* ports = form.cboCOMPort;
        QVERIFY(!ports->isEditable());
        QCOMPARE(ports->count(), 50);
        // Index i holds COM(i+1): index 0 is COM1, index 3 is COM4 and index 49 is COM50.
        for (int i = 0; i < ports->count(); ++i)
            QCOMPARE(ports->itemText(i), QStringLiteral("COM%1").arg(i + 1));
        QCOMPARE(ports->currentIndex(), -1); // FormCreate selects the default

        // Items are 16 pixels high in the opened list, whatever the font.
        form.show();
        // Row heights exist only in the opened popup view, which needs the window shown. Rows 0
        // and 49 are the first and last of the fifty.
        ports->showPopup();
        QCOMPARE(ports->view()->visualRect(ports->model()->index(0, 0)).height(), 16);
        QCOMPARE(ports->view()->visualRect(ports->model()->index(49, 0)).height(), 16);
        ports->hidePopup();
    }

    void statusLabelGrowsWithItsText()
    {
        TForm1 form;
        const QString longText =
            QStringLiteral("手機國別錯誤,請檢查手機韌體版本並拔開手機電池重新執行");
        // setStatusText is the form's own method, not QLabel::setText. The checks show it also
        // resizes the label while its left edge stays at (16, 448).
        form.setStatusText(longText);
        QCOMPARE(form.lblStatus->text(), longText);
        QCOMPARE(form.lblStatus->pos(), QPoint(16, 448));
        QVERIFY(form.lblStatus->width() > 51);
        // horizontalAdvance gives the text's pixel width in the label's font, so the label is at
        // least as wide as the text, not merely wider than its designed 51.
        QVERIFY(form.lblStatus->width() >=
                form.lblStatus->fontMetrics().horizontalAdvance(longText));
        form.setStatusText(QStringLiteral("OK"));
        // "OK" needs less than 51 pixels, so the designed width does not act as a minimum.
        QVERIFY(form.lblStatus->width() < 51); // and shrinks back
    }

    void logoIsDecodedByLibjpeg()
    {
        // logoImage is checked apart from any widget. White corners plus dark pixels inside the
        // visible corner show where the picture's content lies.
        const QImage logo = logoImage();
        QCOMPARE(logo.size(), QSize(512, 384));
        QCOMPARE(logo.pixelColor(0, 0), QColor(Qt::white));
        QCOMPARE(logo.pixelColor(511, 383), QColor(Qt::white));
        int darkPixels = 0; // the logo lies in the visible top-left 193 x 33
        for (int y = 0; y < 33; ++y)
            for (int x = 0; x < 193; ++x)
                darkPixels += qGray(logo.pixel(x, y)) < 128 ? 1 : 0;
        // 100 dark pixels out of the 193 × 33 = 6369 checked is a low bar, but it still rules out
        // a blank or all-white decode.
        QVERIFY(darkPixels > 100);
    }

    void badJpegDataGivesNoPicture()
    {
        // Each input must give a null QImage rather than a partial picture: empty data, bytes that
        // are not JPEG, and the real logo cut to 64 bytes.
        QVERIFY(decodeJpeg(QByteArray()).isNull());
        QVERIFY(decodeJpeg(QByteArray("not a picture at all")).isNull());
        QFile logoFile(QStringLiteral(":/q7n4/logo.jpg"));
        QVERIFY(logoFile.open(QIODevice::ReadOnly));
        QVERIFY(decodeJpeg(logoFile.readAll().left(64)).isNull()); // cut inside the header
    }

    void imageShowsTheLogoAtNaturalSizeFromItsTopLeft()
    {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The pixmap keeps the full 512 × 384 picture while the label is 193 × 33. Matching the
        // grab against the logo's top-left 193 × 33 proves the picture is neither scaled nor
        // centred.
        QCOMPARE(form.Image1->pixmap().size(), QSize(512, 384));
        // Both sides are converted to RGB32, so the comparison is made pixel by pixel and not on
        // differing storage formats.
        const QImage shown = form.Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), QSize(193, 33));
        const QImage expected =
            logoImage().copy(0, 0, 193, 33).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown, expected);
    }

    void windowHasItsSixteenColourIcon()
    {
        TForm1 form;
        QVERIFY(!form.windowIcon().isNull());
        const QImage icon(QStringLiteral(":/q7n4/icon.png"));
        QCOMPARE(icon.size(), QSize(32, 32));
        // Indexed8 with at most 16 colour-table entries is how the icon resource is shown to be a
        // sixteen-colour picture.
        QCOMPARE(icon.format(), QImage::Format_Indexed8);
        QVERIFY(icon.colorCount() <= 16);
        // The icon is taken at 32 × 32, the resource's own size, so no scaling alters the pixels
        // being compared.
        QCOMPARE(form.windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGB32),
                 icon.convertToFormat(QImage::Format_RGB32));
    }
};

QTEST_MAIN(TestWindowDesign)
#include "test_window_design.moc"
