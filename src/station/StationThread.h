#pragma once

// The station core on a thread of its own, for the bench windows. Every member may be
// called from any thread (the window's); none waits on a flasher or a port.
//
// The core calls `wake` from its own thread when what a view draws has changed: the Qt
// window turns it into a queued call, the Win32 window into PostMessage (never
// SendMessage). `wake` is called again only after the view has taken a snapshot(), and
// at most every 100 ms, so a view that redraws on each wake redraws a few times a second
// at most. The view then pulls snapshot() and redraws the slots whose `version` moved.
//
// Closing a window while phones are written: ask the user, stopAll(), keep drawing until
// a snapshot says !running, then destroy the StationThread.

#include <functional>
#include <memory>
#include <string>

#include "StationCore.h"

class StationThread
{
  public:
    // Starts the thread; the core is made on it (the firmware file's hash is computed
    // there, not on the window's thread). `wake` must not block and must not call back
    // into this object.
    StationThread(StationConfig config, std::function<void()> wake);
    // Stops every slot, waits for the flashers' end (bounded by the watchdog's grace)
    // and joins the thread.
    ~StationThread();
    StationThread(const StationThread&) = delete;
    StationThread& operator=(const StationThread&) = delete;

    // Commands: queued, and carried out by the core's thread within about 100 ms.
    void startAll();
    void stopAll();
    void start(const std::string& key);
    void stop(const std::string& key);
    void setEnabled(const std::string& key, bool enabled);
    void setLabel(const std::string& key, const std::string& label);
    void setWriteLimit(int slots);
    void setTarget(int phones);
    void setRecordPath(const std::string& path);

    // The latest state, whole and consistent. Before the core's first turn: no slots and
    // firmware.checked false.
    StationSnapshot snapshot() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
