// A stand-in for the login manager on a private system bus, for the tests of holding off
// sleep: it answers org.freedesktop.login1.Manager.Inhibit as logind does, with the
// reading end's partner of a pipe, and sees the inhibitor let go when every copy of that
// descriptor is closed (the pipe's reading end then reports a hang-up).
//
// One line on standard output per event, flushed at once:
//   ready
//   inhibit <n> what=<what> who=<who> why=<why> mode=<mode>
//   refused what=<what>
//   released <n>
// With --refuse every Inhibit call is answered with an access-denied error instead; with
// --refuse-handle those that name a handle-* key or switch, as a policy that keeps them
// for the administrator does (interactive authorization required).

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace
{

bool refuse = false;
bool refuseHandle = false;
int nextInhibitor = 1;
std::map<int, int> heldInhibitors; // number -> the pipe's reading end

int inhibit(sd_bus_message* call, void* /*data*/, sd_bus_error* error)
{
    const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    int r = sd_bus_message_read(call, "ssss", &what, &who, &why, &mode);
    if (r < 0)
        return r;
    if (refuse || (refuseHandle && std::strstr(what, "handle-") != nullptr)) {
        std::printf("refused what=%s\n", what);
        std::fflush(stdout);
        return sd_bus_error_set(error,
                                refuse ? SD_BUS_ERROR_ACCESS_DENIED
                                       : SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED,
                                "refused by the stand-in");
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -errno;
    const int number = nextInhibitor++;
    std::printf("inhibit %d what=%s who=%s why=%s mode=%s\n", number, what, who, why, mode);
    std::fflush(stdout);
    r = sd_bus_reply_method_return(call, "h", ends[1]); // the reply carries a copy
    close(ends[1]);
    if (r < 0) {
        close(ends[0]);
        return r;
    }
    heldInhibitors[number] = ends[0];
    return 0;
}

const sd_bus_vtable MANAGER[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

int fail(const char* what, int r)
{
    std::fprintf(stderr, "login_manager_standin: %s: %s\n", what, std::strerror(-r));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    refuse = argc > 1 && std::strcmp(argv[1], "--refuse") == 0;
    refuseHandle = argc > 1 && std::strcmp(argv[1], "--refuse-handle") == 0;
    sd_bus* bus = nullptr;
    int r = sd_bus_open_system(&bus);
    if (r < 0)
        return fail("the system bus", r);
    r = sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", MANAGER, nullptr);
    if (r < 0)
        return fail("the manager object", r);
    r = sd_bus_request_name(bus, "org.freedesktop.login1", 0);
    if (r < 0)
        return fail("the name org.freedesktop.login1", r);
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        do {
            r = sd_bus_process(bus, nullptr);
            if (r < 0)
                return fail("the bus", r);
        } while (r > 0);
        sd_bus_flush(bus);

        std::vector<pollfd> watched;
        watched.push_back({sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0});
        std::vector<int> numbers;
        for (const auto& [number, readingEnd] : heldInhibitors) {
            watched.push_back({readingEnd, POLLIN, 0});
            numbers.push_back(number);
        }
        if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
            return fail("poll", -errno);
        if (watched[0].revents & (POLLHUP | POLLERR))
            return 0; // the bus has gone
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (watched[i].revents == 0)
                continue;
            // Nobody writes into the pipe: any event is the last writer's close.
            close(watched[i].fd);
            heldInhibitors.erase(numbers[i - 1]);
            std::printf("released %d\n", numbers[i - 1]);
            std::fflush(stdout);
        }
    }
}
