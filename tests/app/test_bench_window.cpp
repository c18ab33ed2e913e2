// The bench window's drawing and commands, on tiles made here: only changed tiles are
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
#include "TileModel.h"

namespace
{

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
    void onlyChangedTilesAreRedrawn()
    {
        TileModel model;
        QSignalSpy changed(&model, &TileModel::dataChanged);
        QSignalSpy inserted(&model, &TileModel::rowsInserted);
        std::vector<TileView> tiles = slotsOf(4);
        QCOMPARE(model.show(tiles), 4);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(model.show(tiles), 0);
        QCOMPARE(changed.count(), 0);

        tiles[2].permille = 420;
        tiles[2].tone = TileView::Tone::working;
        QCOMPARE(model.show(tiles), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 2);
        QCOMPARE(changed[0][1].toModelIndex().row(), 2);

        // A cable plugged in later: its tile comes at the end, the others stay.
        tiles.push_back(slotsOf(5)[4]);
        QCOMPARE(model.show(tiles), 1);
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(changed.count(), 1);
        QVERIFY(model.index(2).data(Qt::AccessibleTextRole).toString().contains("42 %"));
    }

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
        QCOMPARE(columns.size(), 4);

        window.resize(560, 740);
        QTRY_VERIFY(list->visualRect(window.model()->index(2)).y() >
                    list->visualRect(window.model()->index(0)).y());
        columns.clear();
        for (int row = 0; row < 8; ++row)
            columns.insert(list->visualRect(window.model()->index(row)).x());
        QCOMPARE(columns.size(), 2);
    }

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

        QTest::keyClick(list, Qt::Key_F2);
        auto* editor = list->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, "B-7");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(labels.count(), 1); // the delegate commits the label queued
        QCOMPARE(labels[0][0].toString(), tiles[2].key);
        QCOMPARE(labels[0][1].toString(), QString("B-7"));
    }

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
            QTimer::singleShot(50, [answer] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box)
                    box->button(answer)->click();
            });
            window.close();
            QVERIFY(window.isVisible());
        }
        QCOMPARE(stops.count(), 1);
        window.showSlots(tiles, writing); // the flashers are still ending
        QVERIFY(window.isVisible());
        window.showSlots(tiles, {});
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(TestBenchWindow)
#include "test_bench_window.moc"
