#include "PortWait.h"

#include <chrono>
#include <thread>

#include "PortDevice.h"
#include "serial_platform.h"

namespace
{

// How often the ports are looked at: a cable plugged in is seen within this, and a
// bench of idle ports costs next to nothing.
constexpr auto LOOK_PERIOD = std::chrono::milliseconds(250);
// A device that has just appeared gets its owner and mode from the system a moment
// later; opening it at once could be refused.
constexpr auto SETTLE_TIME = std::chrono::milliseconds(1000);

std::string deviceOf(const PortChoice& port)
{
    return port.device.empty() ? serial_device_path(port.portName.c_str()) : port.device;
}

} // namespace

void waitForPort(PortChoice& port, int language,
                 const std::function<void(const std::string&)>& note)
{
    const bool chinese = language == 1;
    bool waited = false;
    std::string problem;
    while (port.portName.empty() && choosePort("", port, problem) != PortChoiceResult::chosen) {
        if (!waited)
            note(chinese ? "等待手機傳輸線 (067b:2303) 接上"
                         : "Waiting for the phone cable (067b:2303) to be attached");
        waited = true;
        std::this_thread::sleep_for(LOOK_PERIOD);
    }
    while (!devicePresent(deviceOf(port))) {
        if (!waited)
            note(chinese ? "等待 " + deviceOf(port) + " 出現"
                         : "Waiting for " + deviceOf(port) + " to appear");
        waited = true;
        std::this_thread::sleep_for(LOOK_PERIOD);
    }
    if (waited)
        std::this_thread::sleep_for(SETTLE_TIME);
}
