// The window goes away while a worker still talks to it: the worker's changes are
// dropped, a box it waits for lets it go, and nothing touches the destroyed window
// (the sanitizer builds run this too).

#include <QProgressBar>
#include <QtTest>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "RecordingShell.h"
#include "Unit1.h"
#include "UpdateView.h"

class TestWindowClosing : public QObject
{
    Q_OBJECT

  private slots:
    void aWorkerPostingWhileTheWindowIsDestroyedReachesNothing()
    {
        RecordingShell shell;
        for (int round = 0; round < 20; ++round) {
            auto form = std::make_unique<TForm1>();
            std::atomic<bool> stop{false};
            std::atomic<int> posted{0};
            std::thread worker([&] {
                while (!stop.load()) {
                    // Held across many changes, as the worker holds it for an attempt.
                    const std::shared_ptr<UpdateView> view = updateView();
                    for (int change = 0; change < 200; ++change) {
                        view->setProgressPosition(change % 100);
                        view->setStatusText("更新執行中, 請稍待");
                        posted.fetch_add(1);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            // Some changes are carried out, others are still queued when the window goes.
            QTRY_VERIFY(posted.load() > 50);
            QCoreApplication::processEvents();
            QVERIFY(form->ProgressBar1->value() >= 0);
            form.reset();
            const int postedAtClose = posted.load();
            QTRY_VERIFY(posted.load() > postedAtClose + 50);
            QCoreApplication::processEvents(); // wake-ups for the gone window are dropped
            stop.store(true);
            worker.join();
        }
    }

    void aBoxTheWorkerWaitsForLetsItGoWhenTheWindowCloses()
    {
        RecordingShell shell;
        auto form = std::make_unique<TForm1>();
        // The GUI thread takes no events here, so the box is never shown.
        std::future<void> worker = std::async(
            std::launch::async, [] { updateView()->showMessageAndWait("Wrong Version"); });
        QCOMPARE(worker.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        form.reset();
        QCOMPARE(worker.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        QCoreApplication::processEvents();
        QVERIFY(shell.messages.isEmpty());
    }

    void exitDetachesTheWindowFromTheWorker()
    {
        RecordingShell shell;
        TForm1 form;
        form.ProgressBar1->setValue(7);
        form.cmdExitClick();
        QCOMPARE(shell.exits, QVector<int>({0}));
        std::thread worker([] { updateView()->setProgressPosition(100); });
        worker.join();
        QCoreApplication::processEvents();
        QCOMPARE(form.ProgressBar1->value(), 7);
    }
};

QTEST_MAIN(TestWindowClosing)
#include "test_window_closing.moc"
