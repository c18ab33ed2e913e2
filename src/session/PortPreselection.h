#pragma once

// The port the window's list selects by itself: the port of the one phone cable attached
// (USB 067b:2303), else "COM4" as designed. Users at home would otherwise look the
// cable's COM number up in the Device Manager.

#include <string>
#include <vector>

#include "serial_ports.h"

class WindowDrawing;

// The COM name the one phone cable among CABLES goes by in the current folder, or empty
// when there are none or several. Windows names the cable's port COMn itself; on Linux
// it is the COMn link in the current folder that leads to the cable (the lowest number
// when several do), none when no link does.
std::string cablePortName(const std::vector<serial_port_info>& cables);

// Where the list's selection goes for the cable's port: the index of its item, after
// appending the name when the list lacks it (a port past COM50); the designed COM4 when
// there is no cable's port.
struct PortListChoice {
    int index;
    bool append; // the name goes at the end of the list first
};
PortListChoice portListChoice(const std::vector<std::string>& items, const std::string& cablePort);

// The selection of the window's port list by the cables attached, at start-up and again
// on each device change while the list is the program's to set.
class PortPreselection
{
  public:
    // FormCreate: the one cable's port, else COM4.
    static void selectAtStart(WindowDrawing& window);
    // The system tells of a device change (a cable plugged in or pulled): selects as at
    // start-up, unless an update runs (the list is disabled) or the user has picked a
    // port by hand. A selection that stays the same is not set again.
    void devicesChanged(WindowDrawing& window);
    // The user picked an item of the list: it is theirs from now on.
    void pickedByHand() { byHand = true; }

  private:
    bool byHand = false;
};
