/*
 * Turns a port that cannot be used into its words: the last serial failure, the device behind the
 * chosen port, where a link leads and, for a port in use, its holder, all passed to
 * portProblemWords.
 */
#include "PortProblemText.h"

#include <cstring>
#include <filesystem>

#include "CliText.h"
#include "PortDevice.h"
#include "SystemKind.h"
#include "serial_failure.h"
#include "serial_platform.h"

namespace
{

std::string systemWords(const serial_failure& failure, int language)
{
    // A failure that names no call adds no system words; otherwise its name and text are joined by
    // a colon.
    if (failure.call == nullptr)
        return {};
    // Windows' port lock is a named object of this project's programs: its "already
    // exists" is no file and no fault of the system.
    if (std::strcmp(failure.call, "lock") == 0 && thisSystem() == UsageSystem::windows)
        return language == 1 ? "另一個 q7n4 程式已鎖定此連接埠"
                             : "another q7n4 program has locked it";
    return serial_failure_name(failure) + ": " + serial_failure_text(failure);
}

} // namespace

std::string portProblemText(PortProblem problem, const PortChoice& port, int language)
{
    const serial_failure failure = serial_last_failure();
    std::string device = serial_device_path(port.portName.c_str());
    // When serial_device_path finds no device for the engine's name, the name the user knows is
    // shown instead.
    if (device.empty())
        device = shownPortName(port);
    const std::string holder = problem == PortProblem::inUse ? portHolder(device) : std::string();
    std::error_code unresolved;
    // If the path does not resolve, the device is shown as it stands; a link such as ./COM4 gains
    // " -> " and its target.
    const std::filesystem::path target = std::filesystem::canonical(device, unresolved);
    if (!unresolved && target.string() != device)
        device += " -> " + target.string();
    return portProblemWords(problem, device, systemWords(failure, language), holder, language);
}
