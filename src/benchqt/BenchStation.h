#pragma once

// Joins the bench window to the station core on its thread: the technician's commands go
// to the core, and the core's wake-up becomes a queued call that pulls a snapshot and
// redraws, at most a few times a second. A clock of 250 ms redraws the figures that move
// while a phone is written.

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "StationThread.h"

class BenchWindow;

class BenchStation : public QObject
{
    Q_OBJECT

  public:
    // `drawn` (may be empty) hears every snapshot the window drew: the test build
    // prints it.
    BenchStation(BenchWindow& window, StationConfig config, int language,
                 std::function<void(const StationSnapshot&)> drawn = {});
    ~BenchStation() override;

    // Starts every slot once the core has checked the firmware file (--start).
    void startAllOnceReady();

    // The core's wake-up, on the window's thread.
    Q_INVOKABLE void woken();

  private:
    void redraw();

    BenchWindow& window_;
    int language_;
    std::function<void(const StationSnapshot&)> drawn_;
    std::unique_ptr<StationThread> station_;
    QTimer clock_;    // while a phone is on a cable: its figures move
    QTimer throttle_; // the least time between two redraws
    bool wakePending_ = false;
    bool firmwareShown_ = false;
    bool startWhenReady_ = false;
};
