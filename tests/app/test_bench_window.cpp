// The bench window's drawing and commands, on tiles made here, and the station core's
// snapshots in the tiles' words: only changed tiles are
// redrawn, eight tiles fit a 1024 x 768 screen and reflow to a narrow window, the keyboard
// reaches every command, a refused firmware file starts nothing, and closing while phones
// are written asks first and waits for the flashers to end.

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "BenchWindow.h"
#include "SlotTiles.h"
#include "TileModel.h"

namespace
{

// Each tile gets its own key, label and port from its index. Tile 0 is A-1 on ttyUSB0, and tile 4
// is A-5 on ttyUSB4.
std::vector<TileView> slotsOf(int count)
{
    std::vector<TileView> tiles;
    for (int i = 0; i < count; ++i) {
        TileView tile;
        tile.key = QString("/dev/serial/by-path/pci-usb-0:%1:1.0-port0").arg(i + 1);
        tile.label = QString("A-%1").arg(i + 1);
        tile.port = QString("ttyUSB%1").arg(i);
        tile.state = "waiting for the phone";
        tiles.push_back(tile);
    }
    return tiles;
}

} // namespace

class TestBenchWindow : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    // Each row gives a slot state and an optional last phone. It then gives the tone, the state
    // words, the bar in permille (-1 for no bar) and the four text lines the tile should show.
    void snapshotsInTheTilesWords_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("lastPhone"); // 0 none, 1 updated, 2 failed partly written
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("words");
        QTest::addColumn<int>("permille");
        QTest::addColumn<QString>("lines"); // time left | identity | outcome | duration
        using Tone = TileView::Tone;
        // A non-breaking space keeps the outcome's mark and its words together on one line.
        const QString nbsp = QString(QChar(0x00a0));
        // The slot stands at 250 of 1000 bytes with 12.4 s left. So the state carries "25 %", the
        // bar is 250 permille, and the time left rounds to 0:12.
        QTest::newRow("writing") << 0 << int(SlotState::writing) << 0 << int(Tone::working)
                                 << "Writing 25 %" << 250 << "0:12 left|Q7N4-X||";
        QTest::newRow("writing, Chinese") << 1 << int(SlotState::writing) << 0 << int(Tone::working)
                                          << "寫入中 25 %" << 250 << "剩餘 0:12|Q7N4-X||";
        // Waiting after an update keeps the old phone's lines and a full bar. The duration line
        // shows 65 s as 1:05, followed by the time of day from the phone's local time.
        QTest::newRow("after an update")
            << 0 << int(SlotState::waitingForPhone) << 1 << int(Tone::updated)
            << "Waiting for the phone" << 1000 << "|Q7N4-OLD|✔" + nbsp + "done|1:05  ·  10:20:30";
        // A phone cut at block 2 of 4 keeps its lines but shows no bar.
        QTest::newRow("after a partly written phone")
            << 0 << int(SlotState::waitingForPhone) << 2 << int(Tone::failed)
            << "Waiting for the phone" << -1 << "|Q7N4-OLD|✘" + nbsp + "cut|1:05  ·  10:20:30";
        QTest::newRow("port problem") << 0 << int(SlotState::portProblem) << 0
                                      << int(Tone::portProblem) << "Port problem" << -1 << "|||";
        // A cable pulled after an update keeps the last phone's lines and full bar, in the
        // cable-out tone.
        QTest::newRow("cable out after a phone")
            << 0 << int(SlotState::cableOut) << 1 << int(Tone::cableOut) << "Cable out" << 1000
            << "|Q7N4-OLD|✔" + nbsp + "done|1:05  ·  10:20:30";
        QTest::newRow("switched off") << 0 << int(SlotState::off) << 0 << int(Tone::switchedOff)
                                      << "Switched off" << -1 << "|||";
    }

    // Every slot field is filled, but a last phone only when the row asks for one. So each row
    // checks that the state alone picks what the tile shows.
    void snapshotsInTheTilesWords()
    {
        QFETCH(int, language);
        QFETCH(int, state);
        QFETCH(int, lastPhone);
        SlotSnapshot slot;
        slot.key = "/dev/serial/by-path/pci-usb-0:3:1.0-port0";
        slot.port = "/dev/ttyUSB3";
        slot.state = static_cast<SlotState>(state);
        // Only the off state is switched off, which the enabled check at the end relies on.
        slot.enabled = slot.state != SlotState::off;
        slot.stateText = "Port in use: held by process 7";
        slot.identity = "Q7N4-X";
        slot.bytesWritten = 250;
        slot.bytesTotal = 1000;
        slot.bytesPerSecond = 20;
        slot.secondsLeft = 12.4;
        if (lastPhone != 0) {
            // An outcome of "cancelled" with partlyWritten set stands for the partly written
            // phone.
            slot.lastPhone.outcome = lastPhone == 1 ? "success" : "cancelled";
            slot.lastPhone.updated = lastPhone == 1;
            slot.lastPhone.partlyWritten = lastPhone == 2;
            slot.lastPhone.words = lastPhone == 1 ? "done" : "cut";
            slot.lastPhone.identity = "Q7N4-OLD";
            slot.lastPhone.seconds = 65;
            slot.lastPhone.localTime = "2026-12-14T10:20:30+0800";
            slot.lastPhone.block = 2;
            slot.lastPhone.blocks = 4;
        }
        const TileView tile = tileOf(slot, language);
        // The tile shows only the port path's last part: "/dev/ttyUSB3" becomes "ttyUSB3".
        QCOMPARE(tile.port, QString("ttyUSB3"));
        QTEST(int(tile.tone), "tone");
        QTEST(tile.state, "words");
        QTEST(tile.permille, "permille");
        QTEST(QStringList({tile.timeLeft, tile.identity, tile.outcome, tile.duration}).join("|"),
              "lines");
        // The state text becomes the tile's detail only for a port problem; every other row
        // expects an empty detail.
        QCOMPARE(tile.detail, slot.state == SlotState::portProblem
                                  ? QString::fromStdString(slot.stateText)
                                  : QString());
        QCOMPARE(tile.enabled, slot.state != SlotState::off);
    }

    void totalsWithAndWithoutATarget()
    {
        StationSnapshot snapshot;
        // The counts are 7 updated, 2 failed and 3 being written. The last two fields are zero, so
        // there is no target and leftToTarget is -1.
        snapshot.totals = {7, 2, 3, 0, 0};
        snapshot.running = true;
        const BenchTotals none = totalsOf(snapshot);
        QCOMPARE(none.updated, 7);
        QCOMPARE(none.failed, 2);
        QCOMPARE(none.writing, 3);
        QCOMPARE(none.leftToTarget, -1);
        QVERIFY(none.anyFlasherRunning);
        snapshot.totals.target = 10;
        snapshot.totals.left = 3;
        // With a target of 10, leftToTarget carries the core's 3 unchanged.
        QCOMPARE(totalsOf(snapshot).leftToTarget, 3);
    }

    // show returns how many rows it changed or added. The spies count model signals, which proves
    // that unchanged tiles are not repainted.
    void onlyChangedTilesAreRedrawn()
    {
        TileModel model;
        QSignalSpy changed(&model, &TileModel::dataChanged);
        QSignalSpy inserted(&model, &TileModel::rowsInserted);
        std::vector<TileView> tiles = slotsOf(4);
        // Four new tiles arrive in a single insertion.
        QCOMPARE(model.show(tiles), 4);
        QCOMPARE(inserted.count(), 1);
        // The same tiles again change nothing and emit no dataChanged.
        QCOMPARE(model.show(tiles), 0);
        QCOMPARE(changed.count(), 0);

        // Changing one tile's bar and tone emits a single dataChanged whose first and last index
        // are both row 2.
        tiles[2].permille = 420;
        tiles[2].tone = TileView::Tone::working;
        QCOMPARE(model.show(tiles), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 2);
        QCOMPARE(changed[0][1].toModelIndex().row(), 2);

        // A cable plugged in later: its tile comes at the end, the others stay.
        tiles.push_back(slotsOf(5)[4]);
        // A fifth tile is inserted, not reported as changed, so changed stays at 1.
        QCOMPARE(model.show(tiles), 1);
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(changed.count(), 1);
        // 420 permille reads as 42 % in the tile's accessible text.
        QVERIFY(model.index(2).data(Qt::AccessibleTextRole).toString().contains("42 %"));
    }

    // All eight tiles must sit inside the list's viewport with a full firmware header showing.
    // They then drop from four columns to two when the window narrows.
    void eightTilesFitTheScreenAndReflow()
    {
        BenchWindow window(0);
        window.showFirmware("Q7N4.bin", 67108864, QString(64, 'a'), {});
        window.showSlots(slotsOf(8), {});
        window.resize(1024, 740); // the screen less a title bar
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QListView* list = window.tileList();
        const QRect viewport = list->viewport()->rect();
        QSet<int> columns;
        for (int row = 0; row < 8; ++row) {
            const QRect tile = list->visualRect(window.model()->index(row));
            QVERIFY2(viewport.contains(tile), qPrintable(QString("tile %1 outside").arg(row)));
            columns.insert(tile.x());
        }
        // Four distinct left edges mean four columns, so two rows of four.
        QCOMPARE(columns.size(), 4);

        window.resize(560, 740);
        // The relayout follows the resize, so the test waits until tile 2 lies below tile 0.
        QTRY_VERIFY(list->visualRect(window.model()->index(2)).y() >
                    list->visualRect(window.model()->index(0)).y());
        columns.clear();
        for (int row = 0; row < 8; ++row)
            columns.insert(list->visualRect(window.model()->index(row)).x());
        QCOMPARE(columns.size(), 2);
    }

    // Tile 0 is ready, tile 1 switched off and tile 2 running.
    void keyboardStartsStopsAndLabelsATile()
    {
        BenchWindow window(0);
        window.showFirmware("Q7N4.bin", 1024, QString(64, 'a'), {});
        std::vector<TileView> tiles = slotsOf(3);
        tiles[1].enabled = false;
        tiles[2].running = true;
        window.showSlots(tiles, {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy starts(&window, &BenchWindow::startSlotRequested);
        QSignalSpy stops(&window, &BenchWindow::stopSlotRequested);
        QSignalSpy labels(&window, &BenchWindow::labelEdited);
        QListView* list = window.tileList();
        list->setFocus();

        // Focus starts on the first tile, and Return there asks to start it by its key.
        QCOMPARE(list->currentIndex().row(), 0);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(starts.count(), 1);
        QCOMPARE(starts[0][0].toString(), tiles[0].key);

        // A switched-off slot is never started; a started one stops.
        QTest::keyClick(list, Qt::Key_Right);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(starts.count(), 1);
        QTest::keyClick(list, Qt::Key_Right);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(stops.count(), 1);
        QCOMPARE(stops[0][0].toString(), tiles[2].key);

        // The limit and the target, each reached by its letter.
        QSignalSpy limits(&window, &BenchWindow::writingLimitChanged);
        QSignalSpy targets(&window, &BenchWindow::targetChanged);
        QTest::keyClick(&window, Qt::Key_W, Qt::AltModifier);
        // Alt+W moves focus to the writing limit. One Up step gives exactly one change, to 1.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QTest::keyClick(&window, Qt::Key_A, Qt::AltModifier);
        // Alt+A reaches the target. Typing "40" may report 4 first, so only the last value is
        // checked.
        QTest::keyClicks(QApplication::focusWidget(), "40");
        QCOMPARE(limits.count(), 1);
        QCOMPARE(limits[0][0].toInt(), 1);
        QCOMPARE(targets.last()[0].toInt(), 40);
        list->setFocus();

        // F2 edits the current tile's label; after the earlier moves that is still tile 2.
        QTest::keyClick(list, Qt::Key_F2);
        auto* editor = list->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, "B-7");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(labels.count(), 1); // the delegate commits the label queued
        // The edit is reported by the tile's key, not its row.
        QCOMPARE(labels[0][0].toString(), tiles[2].key);
        QCOMPARE(labels[0][1].toString(), QString("B-7"));
    }

    // The firmware file carries a problem text. Neither Return on a tile nor Alt+S then asks for
    // any start.
    void refusedFirmwareStartsNothing()
    {
        BenchWindow window(1);
        window.showFirmware("bad.bin", 10, QString(64, 'b'), "檢查碼不符");
        window.showSlots(slotsOf(2), {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy starts(&window, &BenchWindow::startSlotRequested);
        QSignalSpy startAll(&window, &BenchWindow::startAllRequested);
        window.tileList()->setFocus();
        QTest::keyClick(window.tileList(), Qt::Key_Return);
        QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
        QCOMPARE(starts.count(), 0);
        QCOMPARE(startAll.count(), 0);
    }

    // With one phone being written and a flasher alive, closing asks first. The window stays until
    // the totals show nothing running.
    void closingWhilePhonesAreWrittenAsksAndWaits()
    {
        BenchWindow window(0);
        window.showFirmware("Q7N4.bin", 1024, QString(64, 'a'), {});
        std::vector<TileView> tiles = slotsOf(2);
        BenchTotals writing;
        writing.writing = 1;
        writing.anyFlasherRunning = true;
        window.showSlots(tiles, writing);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy stops(&window, &BenchWindow::stopAllRequested);

        for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            // close blocks in the question's own event loop, so a timer set beforehand answers it:
            // No the first time, Yes the second.
            QTimer::singleShot(50, [answer] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box)
                    box->button(answer)->click();
            });
            window.close();
            // No keeps the window open. Yes asks to stop all, yet the window stays while the
            // flashers end.
            QVERIFY(window.isVisible());
        }
        // Only the Yes answer asked for a stop.
        QCOMPARE(stops.count(), 1);
        window.showSlots(tiles, writing); // the flashers are still ending
        QVERIFY(window.isVisible());
        // With empty totals nothing is written and no flasher runs, so the waiting close goes
        // through.
        window.showSlots(tiles, {});
        QVERIFY(!window.isVisible());
    }
};

// QTEST_MAIN creates the QApplication these widget tests need and runs each private slot as a
// test.
QTEST_MAIN(TestBenchWindow)
#include "test_bench_window.moc"
