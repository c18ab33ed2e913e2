// The window's side of an update: Start locks it and runs the worker, the progress
// reports move the bar and the status line, the end unlocks it, and Exit during a
// download cancels it. Against the emulated phone, on the offscreen platform.

#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <functional>
#include <utility>

#include "EmulatedPhone.h"
#include "RecordingShell.h"
#include "ReportProgress.h"
#include "StepResults.h"
#include "Unit1.h"
#include "download.h"
#include "port_lock.h"
#include "result_codes.h"

namespace
{

constexpr int ATTEMPT_LIMIT_MS = 60000;

QStringList distinctInOrder(const QSignalSpy& spy)
{
    QStringList texts;
    for (const QList<QVariant>& call : spy)
        if (texts.isEmpty() || texts.last() != call[0].toString())
            texts << call[0].toString();
    return texts;
}

QList<int> barPositions(const QSignalSpy& spy)
{
    QList<int> positions;
    for (const QList<QVariant>& call : spy)
        positions << call[0].toInt();
    return positions;
}

// Calls `changed` whenever the widget is enabled or disabled, inside that change.
class EnabledChangeWatch : public QObject
{
  public:
    EnabledChangeWatch(QWidget* widget, std::function<void()> changed)
        : widget(widget), changed(std::move(changed))
    {
        widget->installEventFilter(this);
    }
    ~EnabledChangeWatch() override { widget->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget && event->type() == QEvent::EnabledChange)
            changed();
        return false;
    }

  private:
    QWidget* widget;
    std::function<void()> changed;
};

} // namespace

class TestWindowUpdate : public QObject
{
    Q_OBJECT

  private slots:
    void progressReportsMoveTheBarThenTheText_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("bar");
        QTest::addColumn<QString>("status");

        const QString unchanged = QStringLiteral("(unchanged)");
        struct Row {
            int value, bar;
            const char* chinese;
            const char* english;
        };
        const Row rows[] = {
            {0, 0, "請開啟手機電源", "Please Turn on Phone."},
            {1, 0, "更新執行中, 請稍待", "Start Updating, please wait"},
            {3, 0, "更新執行中, 請稍待", "Start Updating, please wait"},
            {4, 1, "更新執行中, 請稍待", "Start Updating, please wait"},
            {129, 50, "更新執行中, 請稍待", "Start Updating, please wait"},
            {251, 97, "更新執行中, 請稍待", "Start Updating, please wait"},
            {256, 99, "更新執行中, 請稍待", "Start Updating, please wait"},
            {257, 100, "更新完成", "Update Success"},
            {-1, 33, nullptr, nullptr},
            {258, 33, nullptr, nullptr},
        };
        for (const Row& row : rows) {
            const auto name = [&](const char* language) {
                return QByteArray(language) + ' ' + QByteArray::number(row.value);
            };
            QTest::newRow(name("zh"))
                << 1 << row.value << row.bar << (row.chinese ? QString(row.chinese) : unchanged);
            QTest::newRow(name("en"))
                << 0 << row.value << row.bar << (row.english ? QString(row.english) : unchanged);
            QTest::newRow(name("none")) << 2 << row.value << row.bar << unchanged;
        }
    }

    void progressReportsMoveTheBarThenTheText()
    {
        QFETCH(int, language);
        QFETCH(int, value);
        QFETCH(int, bar);
        QFETCH(QString, status);

        TForm1 form;
        Language = language;
        form.ProgressBar1->setValue(33);
        form.setStatusText(QStringLiteral("(unchanged)"));
        QStringList order;
        connect(form.ProgressBar1, &QProgressBar::valueChanged, [&] { order << "bar"; });
        connect(&form, &TForm1::statusTextChanged, [&] { order << "text"; });

        ReportProgress(value);

        QCOMPARE(form.ProgressBar1->value(), bar);
        QCOMPARE(form.lblStatus->text(), status);
        if (!order.isEmpty())
            QCOMPARE(order.first(), QStringLiteral("bar"));
    }

    void startRunsAWholeUpdate()
    {
        EmulatedPhoneBench bench;
        RecordingShell shell;
        TForm1 form;
        form.FormCreate();
        QVERIFY(bench.startPhone(bench.phoneConfig()));
        QSignalSpy statuses(&form, &TForm1::statusTextChanged);
        QSignalSpy bar(form.ProgressBar1, &QProgressBar::valueChanged);

        form.cmdStart->click();
        QVERIFY(!form.cmdStart->isEnabled());
        QVERIFY(!form.cboCOMPort->isEnabled());
        QCOMPARE(QString::fromLatin1(PortName), QStringLiteral("COM4"));
        QTRY_VERIFY_WITH_TIMEOUT(form.cmdStart->isEnabled(), ATTEMPT_LIMIT_MS);

        QVERIFY(form.cboCOMPort->isEnabled());
        QCOMPARE(distinctInOrder(statuses),
                 QStringList({"請開啟手機電源", "更新執行中, 請稍待", "更新完成"}));
        QCOMPARE(form.lblStatus->text(), QStringLiteral("更新完成"));
        const QList<int> positions = barPositions(bar);
        QVERIFY(positions.contains(97));
        QCOMPARE(positions.last(), 100);
        QCOMPARE(form.ProgressBar1->value(), 100);
        QVERIFY(shell.messages.isEmpty());
        QCOMPARE(bench.logLines().size(), 1);
        QVERIFY(bench.phone->wait_until_done(std::chrono::seconds(5)));
        QVERIFY(bench.flashEqualsImage());
    }

    void aStartPressedTheMomentStartUnlocksFindsTheWholeWindowLocked()
    {
        // The user's press lands the instant Start becomes usable, inside that very
        // change: an unlock in two changes (Start, then the port list) would hand the new
        // attempt an enabled port list.
        EmulatedPhoneBench bench;
        RecordingShell shell;
        TForm1 form;
        form.FormCreate();
        int presses = 0;
        bool portListEnabledDuringSecondAttempt = false;
        bool secondAttemptRuns = false;
        EnabledChangeWatch startWatch(form.cmdStart, [&] {
            if (!form.cmdStart->isEnabled() || presses > 0)
                return;
            ++presses;
            // The phone of the second attempt is switched off: it waits for it for a while.
            emulator_config silentPhone = bench.phoneConfig();
            silentPhone.silent_probes = 1000000;
            QVERIFY(bench.startPhone(silentPhone));
            secondAttemptRuns = true;
            form.cmdStart->click();
        });
        EnabledChangeWatch portListWatch(form.cboCOMPort, [&] {
            if (secondAttemptRuns && form.cboCOMPort->isEnabled())
                portListEnabledDuringSecondAttempt = true;
        });

        // No phone on the port: the first attempt ends at once, and unlocks the window.
        form.cmdStart->click();
        QTRY_COMPARE_WITH_TIMEOUT(presses, 1, ATTEMPT_LIMIT_MS);
        QTest::qWait(500); // whatever the first attempt still sends arrives meanwhile
        QVERIFY(!form.cmdStart->isEnabled());
        QVERIFY(!form.cboCOMPort->isEnabled());
        QVERIFY(!portListEnabledDuringSecondAttempt);
        QCOMPARE(form.lblStatus->text(), QStringLiteral("請開啟手機電源"));

        secondAttemptRuns = false;
        QTRY_VERIFY_WITH_TIMEOUT(form.cmdStart->isEnabled(), ATTEMPT_LIMIT_MS);
        QVERIFY(form.cboCOMPort->isEnabled());
        QCOMPARE(presses, 1);
    }

    void exitDuringADownloadCancelsIt()
    {
        EmulatedPhoneBench bench;
        RecordingShell shell;
        QVERIFY(QDir(bench.directory.filePath(".")).mkdir("lock"));
        const QString lockFolder = bench.directory.filePath("lock");
        set_port_lock_directory(lockFolder.toStdString());
        TForm1 form;
        form.FormCreate();
        emulator_config slowPhone = bench.phoneConfig();
        slowPhone.reply_delay_ms = 2; // keeps the download going while Exit is pressed
        QVERIFY(bench.startPhone(slowPhone));

        form.cmdStart->click();
        QVERIFY(bench.phone->wait_until(
            [](const emulator_report& report) { return report.data_pieces > 0; },
            std::chrono::milliseconds(ATTEMPT_LIMIT_MS)));
        QTRY_COMPARE_WITH_TIMEOUT(download_in_progress.load(), 1, ATTEMPT_LIMIT_MS);
        QCOMPARE(QDir(lockFolder).entryList(QDir::Files).size(), 1);
        form.cmdExit->click();

        QCOMPARE(shell.exits, QVector<int>({0}));
        // The process ends here, the download still running: its lock file goes now.
        QCOMPARE(QDir(lockFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
        const QString statusAtExit = form.lblStatus->text();
        const int barAtExit = form.ProgressBar1->value();
        // The test process lives on: the download notices the cancel at its next block.
        QTRY_COMPARE_WITH_TIMEOUT(DownloadResult.load(), RESULT_CANCELLED, ATTEMPT_LIMIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(ReleaseResult.load(), RESULT_NO_CONNECTION, ATTEMPT_LIMIT_MS);
        // The window the program was leaving hears nothing more from the worker.
        QTest::qWait(200);
        QVERIFY(!form.cmdStart->isEnabled());
        QCOMPARE(form.lblStatus->text(), statusAtExit);
        QCOMPARE(form.ProgressBar1->value(), barAtExit);
        QVERIFY(bench.logLines().isEmpty());
        QVERIFY(!bench.phone->report().end_marker_seen);
        QVERIFY(bench.portIsFree());
        set_port_lock_directory("/run/lock");
    }
};

QTEST_MAIN(TestWindowUpdate)
#include "test_window_update.moc"
