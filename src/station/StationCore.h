#pragma once

// The station core: the bench's slots, one q7n4-flash process per started slot, each
// phone's state from its flasher's JSON lines, phone after phone, the counts, the record
// and the stops passed on. No terminal and no GUI toolkit: q7n4-station draws it on a
// terminal, the bench windows in Qt and Win32.
//
// StationCore belongs to ONE thread, which calls every member (the terminal station
// drives it from its loop with step()). A window runs it on a thread of its own through
// StationThread (StationThread.h), whose commands may come from any thread.
//
// A slot is a cable socket, keyed by its physical location (the port listing's
// `location`), else by its port name. A slot switched off is never touched. A started
// slot goes phone after phone (with `continuous`): its flasher waits for the phone,
// updates it, its end is recorded and counted, and the next flasher waits for the next
// phone. Stop is asynchronous: the slot is "stopping" until its flasher has ended.
//
// Each flasher holds off the computer's sleep and shutdown itself while its phone is
// written (KeepAwake); the core adds nothing to that. A window that is asked to close
// while snapshot().anyPhone holds asks the user first.
//
// The write limit: a started slot over the limit waits ("waiting for its turn") before
// its flasher starts, the longest waiting first, and holds its turn from its flasher's
// start until its phone has ended. A phone's boot ROM answers only for a short while
// after it is switched on, and a flasher once past its probe cannot be paused, so a turn
// is taken before the phone is asked for: the tile says when to switch the phone on.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StationSnapshot.h"
#include "serial_ports.h"

struct StationConfig {
    // The program that updates one phone (q7n4-flash), run once per phone per slot with
    // --json --port PORT --dir DIR (and --wait with `continuous`).
    std::string flasherProgram;
    // The folder with the firmware files and program.log; each flasher works there.
    std::string dir = ".";
    // Ports named on the command line: a slot each, in this order, present or not, and
    // switched on whatever the settings file says of its socket (its label is kept).
    std::vector<std::string> ports;
    // The windows: the phone cables attached are listed every second; a new cable gets a
    // slot at once, a cable taken out leaves its slot "cable out".
    bool discoverCables = false;
    // Where the listing comes from; empty: the machine's ports (machinePorts()). Only
    // phone cables (serial_port_info::is_phone_cable) become slots.
    std::function<std::vector<serial_port_info>()> listPorts;
    // Phone after phone on each started slot (q7n4-station --continuous; the windows
    // always). Without it each slot updates one phone and stops.
    bool continuous = true;
    // A line appended per attempt (CSV, or JSON lines when the name ends in .jsonl or
    // .json); empty: none. A file that cannot be opened does not stop the bench: its lines
    // wait in the core and are written once it can be opened again.
    std::string recordPath;
    // The user's settings file (labels per location, switched-off slots, the write limit);
    // empty: nothing is kept. See defaultBenchSettingsPath().
    std::string settingsPath;
    // A flasher that says nothing this long while it has a phone (past its connect) is
    // asked to stop, and ended outright if it is still silent after `watchdogGrace`. One
    // asked to stop (a stop, a cable taken out) that is still there and silent this long
    // after is ended outright.
    std::chrono::milliseconds watchdog = std::chrono::seconds(60);
    std::chrono::milliseconds watchdogGrace = std::chrono::seconds(10);
    // Slots started only when the firmware file passed its check (the windows). The
    // terminal station leaves it to each flasher to say so.
    bool requireFirmwareCheck = true;
    // Called on the core's thread with each line a flasher writes (without its line
    // end), and the port it came from; may be empty.
    std::function<void(const SlotSnapshot& slot, const std::string& line)> onFlasherLine;
    // Language of the words the core makes (0 English, 1 Traditional Chinese).
    int language = 0;
};

// The settings file a user has by default: $XDG_CONFIG_HOME/q7n4/bench.conf (else
// ~/.config/q7n4/bench.conf) on Linux, %APPDATA%\q7n4\bench.conf on Windows; empty when
// the system names no such folder.
std::string defaultBenchSettingsPath();

class StationCore
{
  public:
    // Checks the firmware file (name, size, SHA-256), reads the settings file and makes
    // the slots of the named ports; nothing is started yet.
    explicit StationCore(StationConfig config);
    // Passes a stop to every flasher still running and waits for their end (at most the
    // watchdog's grace, then they are ended outright): call stopAll() and let step() run
    // until !running() first where the wait matters.
    ~StationCore();
    StationCore(const StationCore&) = delete;
    StationCore& operator=(const StationCore&) = delete;

    // One turn of the core: waits at most `maxWait` for the flashers' output, takes every
    // line, ends and records the attempts that ended, starts the flashers that are due,
    // lists the ports when a second has passed (discoverCables), and runs the watchdog.
    // True when something a view draws changed.
    bool step(std::chrono::milliseconds maxWait);

    // The commands. A slot is named by its key (SlotSnapshot::key); an unknown key is
    // ignored. Starting needs a firmware file that passed (requireFirmwareCheck).
    void startAll();
    void stopAll(); // each running flasher is asked once; a slot already stopping is left
    void start(const std::string& key);
    void stop(const std::string& key);
    // A slot switched off is stopped first and never touched again until switched on.
    void setEnabled(const std::string& key, bool enabled);
    void setLabel(const std::string& key, const std::string& label);
    void setWriteLimit(int slots); // 0: no limit
    void setTarget(int phones);    // 0: none
    // A slot for a port named later (as on the command line); its key is returned.
    std::string addPort(const std::string& port);
    // The record file from the next line on; lines still waiting go to it. An empty
    // path is ignored (a bench that records keeps recording).
    void setRecordPath(const std::string& path);

    // The terminal's Ctrl-C: every slot stops starting, and the request reaches each
    // flasher still running, even one already stopping (a second request there means
    // "end now, without the log line", as for q7n4-flash itself).
    void passStopRequest();

    // Whether a flasher is alive, or a started slot will start one.
    bool running() const;
    StationSnapshot snapshot() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
