#include "StationSchedule.h"

#include <chrono>
#include <cstdio>

#include "ExitStatus.h"
#include "FlasherSupervision.h"

namespace
{
using clock = StationPhone::clock;
// A port whose attempt failed waits this long before it waits for the next phone, so
// that a port that fails at once (a cable pulled, a device refused) does not start a
// flasher after flasher.
constexpr auto PAUSE_AFTER_FAILURE = std::chrono::seconds(2);
} // namespace

void attemptEnded(RunningPhone& running, RecordFile* record, bool continuous, bool stopping)
{
    const StationPhone& phone = running.phone;
    // (A flasher stopped that early may not even have written its outcome.)
    const bool aPhone = !continuous || phone.phoneAnswered || !stopping;
    if (aPhone && record != nullptr) {
        std::string problem;
        if (!record->append(phone.record(), problem))
            std::fprintf(stderr, "q7n4-station: %s\n", problem.c_str());
    }
    if (!continuous)
        return;
    if (aPhone) {
        (phone.exitStatus == EXIT_UPDATED ? running.updated : running.failed) += 1;
        running.lastOutcome = exitStatusName(phone.exitStatus);
    }
    // A missing firmware file or a refused command line fails the same way every time.
    const bool hopeless =
        phone.exitStatus == EXIT_FIRMWARE_FILES || phone.exitStatus == EXIT_BAD_COMMAND_LINE;
    if (stopping || hopeless)
        return;
    running.restartPending = true;
    running.restartAt =
        clock::now() + (phone.exitStatus == EXIT_UPDATED
                            ? clock::duration::zero()
                            : std::chrono::duration_cast<clock::duration>(PAUSE_AFTER_FAILURE));
}

void restartDue(std::vector<RunningPhone>& phones, const std::string& flasher,
                const std::string& dir)
{
    const clock::time_point now = clock::now();
    for (RunningPhone& running : phones) {
        if (!running.restartPending || now < running.restartAt)
            continue;
        running.restartPending = false;
        StationPhone next;
        next.port = running.phone.port;
        running.phone = next;
        running.pending.clear();
        running.shownStage.clear();
        startFlasher(running, flasher, dir, true);
    }
}
