#include <errno.h>
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "KeepAwake.h"
#include "Multilang.h"

namespace
{

// A login manager that does not answer must not hold up the attempt for the bus's
// default 25 s: the user switches the phone on right after pressing Start.
constexpr uint64_t INHIBIT_CALL_TIMEOUT_US = 5'000'000;

// Everything that may end the download: the lid and the keys act on their own unless
// inhibited by name, whatever a sleep inhibitor says (LidSwitchIgnoreInhibited).
constexpr const char* EVERYTHING = "sleep:idle:shutdown:handle-lid-switch:handle-suspend-key:"
                                   "handle-hibernate-key";
// What the login manager's policy lets any user hold where it keeps the lid and keys.
constexpr const char* SLEEP_AND_SHUTDOWN = "sleep:idle:shutdown";

struct Inhibitor {
    int descriptor = -1; // -1: none
    bool refusedByPolicy = false;
};

// A block inhibitor for `what`: the login manager's descriptor, or why there is none.
Inhibitor takeInhibitor(sd_bus* bus, const char* what, const char* reason)
{
    Inhibitor inhibitor;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss",
                           what, program_invocation_short_name, reason, "block") >= 0) {
        int lent = -1; // owned by the reply
        if (sd_bus_message_read(reply, "h", &lent) >= 0 && lent >= 0)
            inhibitor.descriptor = fcntl(lent, F_DUPFD_CLOEXEC, 3);
    } else {
        inhibitor.refusedByPolicy =
            sd_bus_error_has_name(&error, SD_BUS_ERROR_ACCESS_DENIED) ||
            sd_bus_error_has_name(&error, SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return inhibitor;
}

} // namespace

KeepAwake::KeepAwake()
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return;
    sd_bus_set_method_call_timeout(bus, INHIBIT_CALL_TIMEOUT_US);
    const char* reason = keepAwakeReason(Language);
    Inhibitor inhibitor = takeInhibitor(bus, EVERYTHING, reason);
    holdingLidAndKeys_ = inhibitor.descriptor >= 0;
    if (inhibitor.refusedByPolicy)
        inhibitor = takeInhibitor(bus, SLEEP_AND_SHUTDOWN, reason);
    sd_bus_flush_close_unref(bus);
    inhibitor_ = inhibitor.descriptor;
    holding_ = inhibitor_ >= 0;
}

KeepAwake::~KeepAwake()
{
    if (inhibitor_ >= 0)
        close(inhibitor_);
}
