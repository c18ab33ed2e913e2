#include <errno.h>
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>

#include "KeepAwake.h"
#include "Multilang.h"

namespace
{

// A login manager that does not answer must not hold up the attempt for the bus's
// default 25 s: the user switches the phone on right after pressing Start.
constexpr uint64_t INHIBIT_CALL_TIMEOUT_US = 5'000'000;

// The login manager's descriptor for a "sleep:idle" block inhibitor, or -1.
int takeInhibitor(const char* reason)
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return -1;
    int inhibitor = -1;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    sd_bus_set_method_call_timeout(bus, INHIBIT_CALL_TIMEOUT_US);
    if (sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss",
                           "sleep:idle", program_invocation_short_name, reason, "block") >= 0) {
        int lent = -1; // owned by the reply
        if (sd_bus_message_read(reply, "h", &lent) >= 0 && lent >= 0)
            inhibitor = fcntl(lent, F_DUPFD_CLOEXEC, 3);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return inhibitor;
}

} // namespace

KeepAwake::KeepAwake() : inhibitor_(takeInhibitor(keepAwakeReason(Language)))
{
    holding_ = inhibitor_ >= 0;
}

KeepAwake::~KeepAwake()
{
    if (inhibitor_ >= 0)
        close(inhibitor_);
}
