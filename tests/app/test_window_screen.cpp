// The window on a screen too small for its designed place (800 x 600): it is shown
// whole inside the screen's work area, no further from its designed place than needed.

#include <QtTest>

#include <QScreen>

#include "Unit1.h"

class TestWindowScreen : public QObject
{
    Q_OBJECT

  private slots:
    void liesInsideASmallScreen()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(area, QRect(0, 0, 800, 600));
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(area.contains(form.frameGeometry()));
        // Only as far as needed: flush with the right and bottom edges.
        QCOMPARE(form.frameGeometry().right(), area.right());
        QCOMPARE(form.frameGeometry().bottom(), area.bottom());
        QCOMPARE(form.size(), QSize(401, 503));
    }
};

QTEST_MAIN(TestWindowScreen)
#include "test_window_screen.moc"
