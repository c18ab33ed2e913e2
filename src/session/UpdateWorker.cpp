#include "UpdateWorker.h"

#include <atomic>
#include <optional>

#include "AttemptWarnings.h"
#include "IdentityCheck.h"
#include "KeepAwake.h"
#include "Multilang.h"
#include "ProgramSettings.h"
#include "ReportProgress.h"
#include "StepResults.h"
#include "UpdateView.h"
#include "connect.h"
#include "download.h"
#include "image.h"
#include "port_lock.h"
#include "result_codes.h"

namespace
{

void setOutcomeStatus(UpdateView& view, UpdateOutcome outcome)
{
    if (const char* text = outcomeStatusText(outcome, Language))
        view.setStatusText(text);
}

void releasePortAndUnlock(UpdateView& view)
{
    ReleaseResult = close_connection();
    view.unlockStartAndPortList();
}

} // namespace

void endAttempt(UpdateView& view, UpdateOutcome outcome)
{
    if (outcome == UpdateOutcome::success) {
        // The final progress report has already shown "更新完成" and the full bar;
        // the port stays active.
        releasePortAndUnlock(view);
        view.attemptEnded(outcome);
        return;
    }
    if (outcome == UpdateOutcome::wrongRegion || outcome == UpdateOutcome::wrongVersion) {
        // The box exists in English only; the worker waits until it is closed.
        if (Language == 0)
            view.showMessageAndWait(wrongVersionBoxText());
        setOutcomeStatus(view, outcome);
        view.setProgressPosition(0);
    } else {
        view.setProgressPosition(0);
        setOutcomeStatus(view, outcome);
    }
    port_deactivate(PortName);
    releasePortAndUnlock(view);
    view.attemptEnded(outcome);
}

namespace
{

// Takes the port's lock ahead of the connect (which finds it held then), to say at the
// start when it cannot keep other programs off the port for the whole attempt. A lock
// that cannot be taken is left to the connect, which fails with its reason.
void takePortLockAhead(UpdateView& view)
{
    if (!port_lock_take(PortName))
        return;
    switch (port_lock_last_reach()) {
    case port_lock_reach::whole_attempt:
        break;
    case port_lock_reach::only_while_open:
        warnOnce(view, AttemptWarning::portLockOnlyWhileOpen);
        break;
    case port_lock_reach::this_session_only:
        warnOnce(view, AttemptWarning::portLockThisSessionOnly);
        break;
    }
}

std::atomic<SleepHeldFrom> sleepHeldFrom{SleepHeldFrom::attemptStart};

// Sleep held off from now until the attempt's end, said once when the system would not.
void holdOffSleep(std::optional<KeepAwake>& awake)
{
    const KeepAwake& held = awake.emplace();
    if (!held.holding())
        warnOnce(*updateView(), AttemptWarning::sleepNotHeldOff);
    else if (!held.holdingLidAndKeys())
        warnOnce(*updateView(), AttemptWarning::lidNotHeldOff);
}

// Called by the engine on this thread, inside connect_phone.
void bootRomAnswered()
{
    updateView()->stageChanged(AttemptStage::loadingBootLoader);
}

UpdateOutcome runAttempt(std::optional<KeepAwake>& awake)
{
    uint8_t identity[IDENTITY_BUFFER_SIZE] = {};

    updateView()->stageChanged(AttemptStage::connecting);
    takePortLockAhead(*updateView());
    set_boot_rom_answered_callback(bootRomAnswered);
    ConnectResult = connect_phone(PortName);
    if (ConnectResult == RESULT_NO_BOOT_ROM)
        return UpdateOutcome::noAnswer;
    if (ConnectResult != RESULT_OK)
        return UpdateOutcome::connectFailed;
    if (!awake)
        holdOffSleep(awake); // the boot ROM has answered: a phone is being worked on

    updateView()->stageChanged(AttemptStage::readingIdentity);
    IdentityResult = read_phone_identity(identity);
    // A phone that stops answering here failed its connect; a block that came only in
    // part leaves zeros behind it, which the identity check judges as it stands.
    if (IdentityResult == RESULT_PHONE_SILENT || IdentityResult == RESULT_LINE_GONE)
        return UpdateOutcome::connectFailed;
    updateView()->identityRead(identity, sizeof identity);
    switch (checkIdentity(identity)) {
    case IdentityVerdict::wrongRegion:
        return UpdateOutcome::wrongRegion;
    case IdentityVerdict::wrongVersion:
        return UpdateOutcome::wrongVersion;
    case IdentityVerdict::accepted:
        break;
    }

    updateView()->stageChanged(AttemptStage::downloading);
    register_progress(PortName, ReportProgress);
    DownloadResult = download_image();
    // A cable pulled during the download is the download's failure: the phone is partly
    // written now and must be updated again, which is what its text says.
    return DownloadResult == RESULT_OK ? UpdateOutcome::success : UpdateOutcome::downloadFailed;
}

// The attempt with sleep held off while the phone is worked on. It is let go before the
// ending steps: a "Wrong Version" box may wait for the user for hours.
UpdateOutcome runAttemptAwake()
{
    std::optional<KeepAwake> awake;
    if (sleepHeldFrom.load() == SleepHeldFrom::attemptStart)
        holdOffSleep(awake);
    return runAttempt(awake);
}

} // namespace

void holdOffSleepFrom(SleepHeldFrom from)
{
    sleepHeldFrom.store(from);
}

void UpdateWorker(void* /*arg*/)
{
    const UpdateOutcome outcome = runAttemptAwake();
    // Held until the attempt has ended: a window that closes meanwhile only detaches it.
    const std::shared_ptr<UpdateView> view = updateView();
    endAttempt(*view, outcome);
}
