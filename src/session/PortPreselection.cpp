/*
 * Picks the port list's selection from the attached phone cables. cablePortName turns the single
 * cable's device into a COM name, either directly or through a COMn link in the current folder.
 * portListChoice maps that name to a list index, appending the name when it is missing.
 * selectAtStart applies the choice once at start-up. devicesChanged repeats it on each device
 * change until the user picks a port by hand or the list is disabled.
 */
#include "PortPreselection.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "PortListing.h"
#include "PortNames.h"
#include "WindowDrawing.h"
#include "serial_port_name.h"

namespace fs = std::filesystem;

namespace
{

// The lowest-numbered COMn in the current folder that leads to DEVICE (the engine opens
// ./COMn where it exists); empty when none does.
std::string linkLeadingTo(const std::string& device)
{
    std::error_code failure;
    // The device and each link are compared after both are resolved, so a chain of links still
    // matches its device.
    const fs::path target = fs::canonical(device, failure);
    if (failure)
        return {};
    std::string found;
    // An error while reading the folder ends the loop, and the lowest match found so far is kept.
    for (fs::directory_iterator entry(".", failure), end; !failure && entry != end;
         entry.increment(failure)) {
        const std::string name = entry->path().filename().string();
        const int number = serial_port_number(name.c_str());
        // Names that serial_port_number gives 0 for are skipped. So is any number not below the
        // best so far: if COM7 and COM3 both lead to the device, COM3 wins whichever comes first.
        if (number == 0 || (!found.empty() && number >= serial_port_number(found.c_str())))
            continue;
        std::error_code linkFailure;
        if (fs::canonical(entry->path(), linkFailure) == target && !linkFailure)
            found = name;
    }
    return found;
}

void select(WindowDrawing& window, const std::string& cablePort)
{
    const PortListChoice choice = portListChoice(window.portNames(), cablePort);
    if (choice.append)
        window.appendPort(cablePort);
    window.selectPort(choice.index);
}

} // namespace

std::string cablePortName(const std::vector<serial_port_info>& cables)
{
    if (cables.size() != 1)
        return {};
    const std::string& device = cables.front().device;
    // Windows devices are already named COMn and come back unchanged.
    if (serial_port_number(device.c_str()) != 0)
        return device;
    return linkLeadingTo(device);
}

PortListChoice portListChoice(const std::vector<std::string>& items, const std::string& cablePort)
{
    if (cablePort.empty())
        return {DEFAULT_PORT_INDEX, false};
    const auto found = std::find(items.begin(), items.end(), cablePort);
    // When the name is absent, the difference equals items.size(), which is exactly where the
    // appended item lands. For example, with COM1..COM50 and the cable at COM57 the result is
    // index 50, append true.
    return {static_cast<int>(found - items.begin()), found == items.end()};
}

void PortPreselection::selectAtStart(WindowDrawing& window)
{
    select(window, cablePortName(machinePhoneCables()));
}

void PortPreselection::devicesChanged(WindowDrawing& window)
{
    if (byHand || !window.isPortListEnabled())
        return;
    const std::string cablePort = cablePortName(machinePhoneCables());
    // An empty cable port means COM4 is wanted. Comparing against the current selection avoids
    // re-selecting an item that is already chosen.
    const std::string wanted = cablePort.empty() ? comPortName(DEFAULT_PORT_INDEX) : cablePort;
    if (window.selectedPortName() != wanted)
        select(window, cablePort);
}
