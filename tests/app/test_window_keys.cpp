// The window from the keyboard: Enter presses Start, Escape presses Exit, Tab walks
// the designed order; Exit ends the process with status 0, the close box does not.

#include <QtTest>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "RecordingShell.h"
#include "StepResults.h"
#include "Unit1.h"

namespace
{

// Counts the presses of Start instead of starting an update.
class CountingForm : public TForm1
{
  public:
    // Overriding cmdStartClick means every press that reaches Start is counted here and never
    // starts an update, so these tests need no phone.
    void cmdStartClick() override { ++startClicks; }
    int startClicks = 0;
};

// findChild returns nullptr for an unknown name, so only names the window defines may be passed.
QWidget* control(TForm1& form, const QString& name)
{
    return form.findChild<QWidget*>(name);
}

} // namespace

class TestWindowKeys : public QObject
{
    Q_OBJECT

  private:
    // Keys go to the focus widget of the active window, so the window is shown, activated and
    // waited for before any key is sent.
    void showActive(TForm1& form)
    {
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
    }

  private slots:
    void enterPressesStart_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("on Start") << "cmdStart";
        QTest::newRow("in the instructions") << "Memo1";
        QTest::newRow("in the port list") << "cboCOMPort";
    }
    void enterPressesStart()
    {
        QFETCH(QString, focus);
        RecordingShell shell;
        CountingForm form;
        showActive(form);
        QWidget* focused = control(form, focus);
        focused->setFocus();
        // setFocus on a freshly shown window may not take effect at once, so QTRY_COMPARE waits
        // until focus has really moved before a key is sent.
        QTRY_COMPARE(QApplication::focusWidget(), focused);
        QTest::keyClick(focused, Qt::Key_Return);
        QCOMPARE(form.startClicks, 1);
        // Keypad Enter carries KeypadModifier as it does from a real keypad. Return and Enter each
        // add one press, giving 1 and then 2.
        QTest::keyClick(focused, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(form.startClicks, 2);
        QVERIFY(shell.exits.isEmpty());
    }

    void escapePressesExit_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("on Start") << "cmdStart";
        QTest::newRow("on Exit") << "cmdExit";
        QTest::newRow("in the instructions") << "Memo1";
        QTest::newRow("in the port list") << "cboCOMPort";
    }
    void escapePressesExit()
    {
        QFETCH(QString, focus);
        RecordingShell shell;
        CountingForm form;
        showActive(form);
        QWidget* focused = control(form, focus);
        focused->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), focused);
        // ReleaseResult is preset to a value other than -1, so its change to -1 shows the Escape
        // path ran the close step.
        ReleaseResult = 12345;
        QTest::keyClick(focused, Qt::Key_Escape);
        // RecordingShell records exit codes instead of ending the test process, so a list holding
        // one 0 shows Exit ran exactly once.
        QCOMPARE(shell.exits, QVector<int>{0});
        QCOMPARE(ReleaseResult.load(), -1); // close_connection ran: nothing was open
        QCOMPARE(form.startClicks, 0);
        QVERIFY(shell.messages.isEmpty()); // no question asked
    }

    void exitButtonEndsTheProcess()
    {
        RecordingShell shell;
        TForm1 form;
        QTest::mouseClick(form.cmdExit, Qt::LeftButton);
        QCOMPARE(shell.exits, QVector<int>{0});
    }

    void tabWalksTheDesignedOrder()
    {
        TForm1 form;
        showActive(form);
        form.cmdStart->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.cmdStart));
        const QStringList expected = {QStringLiteral("cmdExit"), QStringLiteral("Memo1"),
                                      QStringLiteral("cboCOMPort"), QStringLiteral("cmdStart")};
        for (const QString& next : expected) {
            // Each Tab goes to whichever widget holds focus at that moment. After four presses
            // focus is back on cmdStart, closing the cycle.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), next);
        }
    }

    void closeBoxEndsTheMessageLoopWithoutExit()
    {
        RecordingShell shell;
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The close is queued to run inside exec, so closing the shown window ends the loop. The
        // 30-second guard exits with 99, so a hang fails the comparison with 0 instead of
        // blocking.
        QTimer::singleShot(0, &form, &QWidget::close);
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
        guard.start(30000);
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!form.isVisible());
        QVERIFY(shell.exits.isEmpty());
    }
};

QTEST_MAIN(TestWindowKeys)
#include "test_window_keys.moc"
