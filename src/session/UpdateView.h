#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "AttemptWarnings.h"
#include "Outcomes.h"

// The steps of an attempt, for front-ends that name them: waiting for the boot ROM, the
// boot loader going up once it has answered, the identity, the firmware.
enum class AttemptStage { connecting, loadingBootLoader, readingIdentity, downloading };

// What an update attempt may change in the window. The worker runs on its own
// thread and reaches the window only through this interface; the Qt window
// carries every call over to the GUI thread, in the order the calls were made.
class UpdateView
{
  public:
    virtual ~UpdateView() = default;
    virtual void setProgressPosition(int position) = 0;
    virtual void setStatusText(const std::string& text) = 0;
    // Returns only when the user has closed the box.
    virtual void showMessageAndWait(const std::string& text) = 0;
    // Enables Start and the port list again, as one change: a Start pressed meanwhile
    // must never find one enabled and the other still locked.
    virtual void unlockStartAndPortList() = 0;

    // Detail that the windows do not show and a terminal does; called on the worker
    // thread, in the attempt's order, before the changes above that they explain.
    virtual void stageChanged(AttemptStage /*stage*/) {}
    // At the attempt's start, what it goes on without; each at most once a run (warnOnce).
    virtual void warn(AttemptWarning /*warning*/) {}
    virtual void identityRead(const uint8_t* /*block*/, std::size_t /*size*/) {}
    virtual void progressReported(int32_t /*value*/) {}     // the engine's value, progress_values.h
    virtual void attemptEnded(UpdateOutcome /*outcome*/) {} // after the port is released
};

// The window that the worker and the progress reports talk to. Each caller holds its
// own reference while it uses the view, so a view that is unregistered meanwhile is
// never destroyed under it. Without a registered view, changes go nowhere.
void setUpdateView(std::shared_ptr<UpdateView> view);
std::shared_ptr<UpdateView> updateView(); // never null
