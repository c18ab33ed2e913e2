/*
 * Joins the bench window's signals to calls on the StationThread and turns the core's wake-ups
 * into redraws on the window's thread. A wake-up redraws at once unless the throttle is running;
 * otherwise wakePending_ leaves a single redraw for the throttle's timeout. While any phone is on
 * a cable, the clock wakes the station every 250 ms so moving figures are redrawn. The firmware
 * facts and limits are drawn once, the first time the core reports the firmware checked, and a
 * pending --start is acted on then.
 */
#include "BenchStation.h"

#include "BenchWindow.h"
#include "SlotTiles.h"

namespace
{

constexpr int REDRAW_GAP_MS = 250;

} // namespace

BenchStation::BenchStation(BenchWindow& window, StationConfig config, int language,
                           std::function<void(const StationSnapshot&)> drawn)
    : window_(window), language_(language), drawn_(std::move(drawn))
{
    throttle_.setSingleShot(true);
    throttle_.setInterval(REDRAW_GAP_MS);
    // Redraws only if a wake-up came during the gap: wake-ups at 0, 100 and 200 ms give a redraw
    // at 0 ms and a single one at 250 ms.
    connect(&throttle_, &QTimer::timeout, this, [this] {
        if (wakePending_)
            redraw();
    });
    clock_.setInterval(REDRAW_GAP_MS);
    connect(&clock_, &QTimer::timeout, this, &BenchStation::woken);

    // The core's thread only queues a call; the window's thread does the rest. By name:
    // the call is then made and handed over wholly inside Qt, under its event queue's
    // lock (a functor's call object would be shared through Qt's own reference count).
    station_ = std::make_unique<StationThread>(std::move(config), [this] {
        QMetaObject::invokeMethod(this, "woken", Qt::QueuedConnection);
    });

    // The lambdas hold the StationThread by reference; it lives until the destructor resets
    // station_.
    StationThread& station = *station_;
    connect(&window_, &BenchWindow::startAllRequested, this, [&station] { station.startAll(); });
    connect(&window_, &BenchWindow::stopAllRequested, this, [&station] { station.stopAll(); });
    connect(&window_, &BenchWindow::startSlotRequested, this,
            [&station](const QString& key) { station.start(key.toStdString()); });
    connect(&window_, &BenchWindow::stopSlotRequested, this,
            [&station](const QString& key) { station.stop(key.toStdString()); });
    connect(&window_, &BenchWindow::slotSwitched, this,
            [&station](const QString& key, bool on) { station.setEnabled(key.toStdString(), on); });
    connect(&window_, &BenchWindow::labelEdited, this,
            [&station](const QString& key, const QString& label) {
                station.setLabel(key.toStdString(), label.toStdString());
            });
    connect(&window_, &BenchWindow::writingLimitChanged, this,
            [&station](int slots) { station.setWriteLimit(slots); });
    connect(&window_, &BenchWindow::targetChanged, this,
            [&station](int phones) { station.setTarget(phones); });
    connect(&window_, &BenchWindow::recordFileChosen, this,
            [&station](const QString& path) { station.setRecordPath(path.toStdString()); });
}

// The thread ends before the window's members: the wake-up reaches nothing once gone.
BenchStation::~BenchStation()
{
    // Reset by hand so the thread ends while the timers and drawn_ still exist; by default the
    // timers, declared after station_, would be destroyed first.
    station_.reset();
}

void BenchStation::startAllOnceReady()
{
    startWhenReady_ = true;
    // Redraws now, so a firmware file already checked starts every slot at once; otherwise the
    // first redraw after the check does.
    woken();
}

void BenchStation::woken()
{
    wakePending_ = true;
    if (!throttle_.isActive())
        redraw();
}

void BenchStation::redraw()
{
    wakePending_ = false;
    // Started before the snapshot is taken, so the 250 ms gap counts from this redraw.
    throttle_.start();
    const StationSnapshot snapshot = station_->snapshot();
    // Only the first snapshot with a checked firmware draws the firmware line and puts the core's
    // limit and target into the spin boxes.
    if (snapshot.firmware.checked && !firmwareShown_) {
        const FirmwareFacts& firmware = snapshot.firmware;
        window_.showFirmware(
            QString::fromStdString(firmware.name), static_cast<qint64>(firmware.size),
            QString::fromStdString(firmware.sha256),
            firmware.passed ? QString() : QString::fromStdString(firmware.problem));
        window_.showLimits(snapshot.writeLimit, snapshot.totals.target);
        firmwareShown_ = true;
        if (startWhenReady_ && firmware.passed)
            station_->startAll();
        // Cleared even when the file was refused, so a refused firmware never starts the slots on
        // a later redraw.
        startWhenReady_ = false;
    }
    window_.showRecordFile(QString::fromStdString(snapshot.record.path),
                           QString::fromStdString(snapshot.record.problem));
    window_.showSlots(tilesOf(snapshot, language_), totalsOf(snapshot));
    // The clock runs only while the snapshot reports a phone, and stops with the first snapshot
    // that has none.
    if (snapshot.anyPhone && !clock_.isActive())
        clock_.start();
    else if (!snapshot.anyPhone && clock_.isActive())
        clock_.stop();
    if (drawn_)
        drawn_(snapshot);
}
