#include "PortProblemText.h"

#include <filesystem>

#include "CliText.h"
#include "PortDevice.h"
#include "serial_failure.h"
#include "serial_platform.h"

namespace
{

std::string systemWords(const serial_failure& failure)
{
    if (failure.call == nullptr)
        return {};
    return serial_failure_name(failure) + ": " + serial_failure_text(failure);
}

} // namespace

std::string portProblemText(PortProblem problem, const PortChoice& port, int language)
{
    const serial_failure failure = serial_last_failure();
    std::string device = serial_device_path(port.portName.c_str());
    if (device.empty())
        device = shownPortName(port);
    const std::string holder = problem == PortProblem::inUse ? portHolder(device) : std::string();
    std::error_code unresolved;
    const std::filesystem::path target = std::filesystem::canonical(device, unresolved);
    if (!unresolved && target.string() != device)
        device += " -> " + target.string();
    return portProblemWords(problem, device, systemWords(failure), holder, language);
}
