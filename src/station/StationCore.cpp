/*
 * Drives the bench: each cable socket is a Slot, and the core decides when its flasher launches,
 * reads its output and turns each finished attempt into counts, a record line and a kept failure.
 * Callers call step repeatedly; it lists cables, launches due flashers within the write limit,
 * waits for output, hands lines to the phones, ends or watches each live flasher and retries
 * record lines. The public start, stop and settings methods only change flags. Every visible
 * change bumps a slot's version or benchVersion, and step reports whether their sum moved, so
 * views redraw only on change.
 */
#include "StationCore.h"

#include <algorithm>
#include <optional>
#include <set>

#include "BenchSettings.h"
#include "ExitStatus.h"
#include "FileDigest.h"
#include "FirmwareFileCheck.h"
#include "FlasherSupervision.h"
#include "Multilang.h"
#include "PortListing.h"
#include "ProgramSettings.h"
#include "RecordKeeper.h"

namespace
{

using clock = std::chrono::steady_clock;

// A slot whose phone failed waits this long before its next flasher, so that a port that
// fails at once (a cable pulled, a device refused) does not start a flasher after flasher.
constexpr auto PAUSE_AFTER_FAILURE = std::chrono::seconds(2);
// How often the ports are listed (discoverCables) and waiting record lines tried again.
constexpr auto LISTING_PERIOD = std::chrono::seconds(1);
constexpr auto RECORD_RETRY_PERIOD = std::chrono::seconds(1);
// How long the core's end waits for its flashers before it ends them outright.
constexpr auto ENDING_GRACE = std::chrono::seconds(10);

// The flasher's port states that mean the cable is not there.
bool meansCableOut(const std::string& reason)
{
    return reason == "no-such-device" || reason == "line-gone";
}

bool isUpdated(int exitStatus)
{
    return exitStatus == EXIT_UPDATED || exitStatus == EXIT_UPDATED_WITHOUT_LOG;
}

// The core's whole knowledge of one socket. Its key is the port's location when known, otherwise
// the device name, so a cable replugged into the same socket finds the same Slot.
struct Slot {
    std::string key, location, port, label;
    bool named = false; // named on the command line (not found by the listing)
    bool present = true, enabled = true;
    bool started = false;
    bool endedItself = false; // not started any more because its phone's end said so
    bool alive = false;       // its flasher runs
    bool stopAsked = false;   // a stop went to the running flasher
    clock::time_point stopAskedAt{};
    RunningFlasher run;
    // Set when a started slot's flasher has ended and the slot should run again; startDue
    // relaunches it once the clock reaches restartAt.
    bool restartPending = false;
    clock::time_point restartAt{};
    clock::time_point waitingSince{}; // the order in which waiting slots get their turn
    // The time of the flasher's last output or of its launch; watch measures silence from it.
    clock::time_point lastOutput{};
    // Set once watch has sent a cancel for silence. watchdogAskedAt holds that time, or the time
    // of the last kill since.
    bool watchdogAsked = false;
    clock::time_point watchdogAskedAt{};
    // The most recent attempt that had a phone. lastFailure is meaningful only while hasFailure is
    // set; an update clears the flag.
    PhoneEnd lastPhone;
    bool hasFailure = false;
    FailedPhone lastFailure;
    int updated = 0, failed = 0;
    uint64_t version = 1;
};

// Derives the shown state from flags in priority order. A live flasher's state comes from its
// phone: stop asked, then port state, then download begun, then stage. A dead flasher's state
// comes from enablement, presence and restart. Example: a live flasher with no stop asked,
// portState set and stage "line-gone" gives cableOut; any other stage with portState gives
// portProblem.
SlotState stateOf(const Slot& slot)
{
    if (slot.alive) {
        const StationPhone& phone = slot.run.phone;
        if (slot.stopAsked)
            return SlotState::stopping;
        if (phone.portState)
            return meansCableOut(phone.stage) ? SlotState::cableOut : SlotState::portProblem;
        if (phone.downloadBegun)
            return SlotState::writing;
        if (phone.stage == "identity")
            return SlotState::checkingPhone;
        if (phone.stage == "loader")
            return SlotState::connecting;
        return SlotState::waitingForPhone;
    }
    if (!slot.enabled)
        return SlotState::off;
    if (!slot.present)
        return SlotState::cableOut;
    if (slot.started) {
        // A started slot sitting out PAUSE_AFTER_FAILURE after a failed phone shows failed until
        // it is relaunched.
        if (slot.restartPending && !slot.lastPhone.outcome.empty() && !slot.lastPhone.updated)
            return SlotState::failed; // its pause after the failure
        // Started but not due for a restart means startDue has not launched it yet, which it holds
        // back while the write limit is full.
        return slot.restartPending ? SlotState::waitingForPhone : SlotState::waitingForTurn;
    }
    // Shown only when the run ended by itself (one-shot mode or a hopeless exit); after a
    // technician's stop the slot shows stopped.
    if (slot.endedItself && !slot.lastPhone.outcome.empty())
        return slot.lastPhone.updated ? SlotState::updated : SlotState::failed;
    return SlotState::stopped;
}

// Example: ("fw", "a.bin") gives "fw/a.bin", a dir already ending in a slash or backslash is
// joined without another, and "" or "." gives "a.bin" alone.
std::string joinedPath(const std::string& dir, const std::string& name)
{
    if (dir.empty() || dir == ".")
        return name;
    const char last = dir.back();
    return last == '/' || last == '\\' ? dir + name : dir + "/" + name;
}

} // namespace

// slots is a vector, so a Slot pointer or reference stays good only until the next addSlot, which
// may reallocate it.
struct StationCore::Impl {
    StationConfig config;
    std::vector<Slot> slots;
    FirmwareFacts firmware;
    std::optional<RecordKeeper> record;
    BenchSettings settings;
    std::string settingsProblem;
    std::vector<FailedPhone> failures;
    // writeLimit 0 means no limit on running flashers; target 0 means no target count.
    int writeLimit = 0;
    int target = 0;
    bool allStarted = false; // a cable plugged in meanwhile starts too
    clock::time_point nextListing{};
    clock::time_point nextRecordRetry{};
    uint64_t benchVersion = 0; // for what lies outside the slots

    explicit Impl(StationConfig given) : config(std::move(given)) {}

    Slot* find(const std::string& key)
    {
        for (Slot& slot : slots)
            if (slot.key == key)
                return &slot;
        return nullptr;
    }

    Slot& addSlot(const std::string& key, const std::string& location, const std::string& port)
    {
        Slot slot;
        slot.key = key;
        slot.location = location;
        slot.port = port;
        // A socket's saved label and on/off choice come from the settings under the slot key; an
        // unknown key keeps the defaults of no label and enabled.
        if (const auto kept = settings.slots.find(key); kept != settings.slots.end()) {
            slot.label = kept->second.label;
            slot.enabled = kept->second.enabled;
        }
        slots.push_back(std::move(slot));
        return slots.back();
    }

    // With no settings path nothing is written and no version moves. Otherwise a failed write is
    // kept in settingsProblem, and benchVersion moves either way so that the problem, or its
    // clearing, is drawn.
    void saveSettings()
    {
        if (config.settingsPath.empty())
            return;
        std::string problem;
        settingsProblem.clear();
        if (!writeBenchSettings(config.settingsPath, settings, problem))
            settingsProblem = problem;
        ++benchVersion;
    }

    // Runs once, from the constructor, before any slot can start. The check's text comes in the
    // configured language, and the digest and size are stored for the record lines.
    void checkFirmware()
    {
        firmware.name = FirmwareFile;
        firmware.path = joinedPath(config.dir, FirmwareFile);
        std::string langText[LANG_TEXT_SLOTS];
        LoadLangText(langText, config.language);
        firmware.passed = firmwareFilePasses(firmware.path, langText, firmware.problem);
        fileSha256(firmware.path, firmware.sha256, firmware.size);
        firmware.checked = true;
    }

    // With requireFirmwareCheck set, a failed firmware check blocks every start; otherwise starts
    // go ahead whatever the check said.
    bool mayStart() const { return !config.requireFirmwareCheck || firmware.passed; }

    // Only marks the slot started and stamps its place in the queue; startDue in step launches the
    // flasher. A disabled or already started slot, or a failed required check, leaves it
    // unchanged.
    void start(Slot& slot)
    {
        if (!slot.enabled || slot.started || !mayStart())
            return;
        slot.started = true;
        slot.endedItself = false;
        slot.restartPending = false;
        slot.waitingSince = clock::now();
        ++slot.version;
    }

    // The one way a stop reaches a flasher; `again` passes it to one already stopping.
    void stop(Slot& slot, bool again)
    {
        // Clearing started and restartPending first means that when the flasher ends, attemptEnded
        // and startDue will not launch it again.
        slot.started = false;
        slot.endedItself = false;
        slot.restartPending = false;
        // Without `again`, a slot already stopping is not asked again. stopAskedAt keeps the first
        // stop's time, so watch's kill timing counts from that stop.
        if (slot.alive && (again || !slot.stopAsked)) {
            slot.run.flasher.cancel();
            if (!slot.stopAsked)
                slot.stopAskedAt = clock::now();
            slot.stopAsked = true;
        }
        ++slot.version;
    }

    int flashersAlive() const
    {
        return static_cast<int>(
            std::count_if(slots.begin(), slots.end(), [](const Slot& slot) { return slot.alive; }));
    }

    // Resets the slot's flasher and watch state before the start. A failed start ends the attempt
    // at once through attemptEnded with EXIT_CONNECT_FAILED, so it counts as a failed phone. In
    // continuous mode the slot then waits PAUSE_AFTER_FAILURE before its next launch.
    void launch(Slot& slot, clock::time_point now)
    {
        slot.run = RunningFlasher();
        slot.run.phone.port = slot.port;
        slot.restartPending = false;
        slot.stopAsked = false;
        slot.watchdogAsked = false;
        slot.lastOutput = now;
        ++slot.version;
        if (startFlasher(slot.run, config.flasherProgram, config.dir, config.continuous))
            slot.alive = true;
        else
            attemptEnded(slot, now);
    }

    // Starts the flashers that are due, the longest waiting first, within the limit.
    void startDue(clock::time_point now)
    {
        std::vector<Slot*> due;
        // A slot still in its pause after a failure is left out until restartAt.
        for (Slot& slot : slots)
            if (slot.started && !slot.alive && slot.enabled && slot.present &&
                !(slot.restartPending && now < slot.restartAt))
                due.push_back(&slot);
        // The longest-waiting slot goes first; stable_sort keeps slot order among equal times.
        std::stable_sort(due.begin(), due.end(), [](const Slot* a, const Slot* b) {
            return a->waitingSince < b->waitingSince;
        });
        int alive = flashersAlive();
        for (Slot* slot : due) {
            // Example: with writeLimit 2 and one flasher alive, one due slot launches. A launch
            // that fails does not add to `alive`, so the next due slot gets the place.
            if (writeLimit > 0 && alive >= writeLimit)
                break;
            launch(*slot, now);
            alive += slot->alive ? 1 : 0;
        }
    }

    // The duration is the flasher's own seconds once its outcome line has come, otherwise the time
    // from start to reap.
    PhoneEnd endOf(const Slot& slot) const
    {
        const StationPhone& phone = slot.run.phone;
        PhoneEnd end;
        end.localTime = recordTimeNow();
        end.identity = phone.identity;
        end.exitStatus = phone.exitStatus;
        end.outcome = exitStatusName(phone.exitStatus);
        end.updated = isUpdated(phone.exitStatus);
        end.partlyWritten = phone.partlyWritten();
        // The phone's outcome words are used when present; otherwise its last message stands in.
        end.words = phone.outcomeWords.empty() ? phone.lastMessage : phone.outcomeWords;
        if (slot.watchdogAsked) {
            const long seconds = static_cast<long>(
                std::chrono::duration_cast<std::chrono::seconds>(config.watchdog).count());
            const std::string said =
                config.language == 1
                    ? "更新程式 " + std::to_string(seconds) + " 秒沒有回應,已被結束"
                    : "The flasher said nothing for " + std::to_string(seconds) +
                          " s and was ended";
            // The watchdog's sentence goes before any words the phone gave, so the record says why
            // the flasher was ended.
            end.words = end.words.empty() ? said : said + ": " + end.words;
        }
        end.seconds = phone.outcomeSeen
                          ? phone.seconds
                          : std::chrono::duration<double>(phone.finished - phone.started).count();
        end.block = phone.block;
        end.blocks = phone.blocks;
        end.finalReply = phone.finalReply;
        end.cpuSeconds = phone.cpuSeconds;
        end.lastMessage = phone.lastMessage;
        return end;
    }

    // Every count, record line and kept failure changes here, once per attempt.
    void attemptEnded(Slot& slot, clock::time_point now)
    {
        const StationPhone& phone = slot.run.phone;
        slot.alive = false;
        // A flasher that a stop ended before any phone answered had no phone (it may not
        // even have written its outcome).
        const bool aPhone = !config.continuous || phone.phoneAnswered || !slot.stopAsked;
        bool failedPhone = false;
        // Example: in continuous mode, a flasher stopped while still waiting for a phone had none,
        // so nothing is counted or recorded. A one-shot flasher's end always counts, as does any
        // end that no stop caused.
        if (aPhone) {
            const PhoneEnd end = endOf(slot);
            if (record) {
                // The line is added even when it cannot be written now: RecordKeeper keeps it
                // waiting and step retries it.
                AttemptRecord line = phone.record();
                line.label = slot.label;
                line.location = slot.location.empty() ? phone.location : slot.location;
                line.firmware = firmware.name;
                line.firmwareSha256 = firmware.sha256;
                record->add(line);
                ++benchVersion;
            }
            slot.lastPhone = end;
            failedPhone = !end.updated;
            if (end.updated) {
                ++slot.updated;
                slot.hasFailure = false;
            } else {
                ++slot.failed;
                slot.hasFailure = true;
                slot.lastFailure = {slot.label, slot.location, slot.port, end};
                // failures keeps one entry per failed phone for the core's whole life; it is never
                // trimmed here.
                failures.push_back(slot.lastFailure);
            }
        }
        slot.stopAsked = false;
        slot.watchdogAsked = false;
        ++slot.version;
        // A missing firmware file or a refused command line fails the same way every time.
        const bool hopeless =
            phone.exitStatus == EXIT_FIRMWARE_FILES || phone.exitStatus == EXIT_BAD_COMMAND_LINE;
        // One-shot runs and hopeless exits end the slot's run. Only a started continuous slot is
        // relaunched: at once after an update, or after PAUSE_AFTER_FAILURE after a failure.
        if (slot.started && (!config.continuous || hopeless)) {
            slot.started = false;
            slot.endedItself = true;
        }
        if (slot.started) {
            slot.restartPending = true;
            slot.restartAt = failedPhone ? now + PAUSE_AFTER_FAILURE : now;
            // Resetting waitingSince puts the relaunching slot behind slots that have waited
            // longer.
            slot.waitingSince = now;
        }
    }

    // A flasher silent too long while it has a phone: asked to stop, then ended outright.
    // One asked to stop that is still there, silent, a watchdog's time later: ended
    // outright, so that a stop always ends.
    void watch(Slot& slot, clock::time_point now)
    {
        const StationPhone& phone = slot.run.phone;
        // A stopping flasher is killed only when both the stop and its last output are at least a
        // watchdog period old, so one still writing output while it stops is left to finish.
        if (slot.alive && slot.stopAsked && now - slot.stopAskedAt >= config.watchdog &&
            now - slot.lastOutput >= config.watchdog) {
            slot.run.flasher.kill();
            return;
        }
        // Before a phone answers the flasher may stay silent as long as it likes, and after its
        // outcome line silence is expected; only the time in between is watched.
        if (!slot.alive || !phone.phoneAnswered || phone.outcomeSeen)
            return;
        if (!slot.watchdogAsked && now - slot.lastOutput >= config.watchdog) {
            slot.run.flasher.cancel();
            slot.watchdogAsked = true;
            slot.watchdogAskedAt = now;
            ++slot.version;
        } else if (slot.watchdogAsked && now - slot.watchdogAskedAt >= config.watchdogGrace) {
            slot.run.flasher.kill();
            slot.watchdogAskedAt = now;
        }
    }

    void listCables(clock::time_point now)
    {
        // Runs only with discoverCables set, at most once per LISTING_PERIOD. The config's
        // listPorts replaces the machine listing when given.
        if (!config.discoverCables || now < nextListing)
            return;
        nextListing = now + LISTING_PERIOD;
        // Only the phone cables, which the device database knows by their USB ids: the
        // whole listing would open, once a second, every port the database lacks, and a
        // port opened in a phone's pause between its two lines loses the phone.
        const std::vector<serial_port_info> ports =
            config.listPorts ? config.listPorts() : machinePhoneCables();
        std::set<std::string> seen;
        for (const serial_port_info& port : ports) {
            if (!port.is_phone_cable)
                continue;
            // A port seen under a new device name in a known socket keeps its slot, with the port
            // updated.
            const std::string key = port.location.empty() ? port.device : port.location;
            seen.insert(key);
            Slot* slot = find(key);
            if (slot == nullptr) {
                slot = &addSlot(key, port.location, port.device);
                // After startAll, a cable seen for the first time starts at once.
                if (allStarted)
                    start(*slot);
            } else if (!slot->present || slot->port != port.device) {
                slot->present = true;
                slot->port = port.device;
                ++slot->version;
            }
        }
        for (Slot& slot : slots) {
            // Slots named on the command line are never marked gone by the listing.
            if (slot.named || !slot.present || seen.count(slot.key) > 0)
                continue;
            slot.present = false;
            ++slot.version;
            // A flasher waiting for a phone on a port that is gone waits for its name: the
            // cable may come back under another. One with a phone ends by itself.
            if (slot.alive && !slot.run.phone.phoneAnswered && !slot.stopAsked) {
                slot.run.flasher.cancel();
                slot.stopAsked = true;
                slot.stopAskedAt = now;
            }
        }
    }

    SlotSnapshot snapshotOf(const Slot& slot) const
    {
        SlotSnapshot view;
        view.key = slot.key;
        view.location = slot.location;
        view.port = slot.port;
        view.label = slot.label;
        view.present = slot.present;
        view.enabled = slot.enabled;
        view.started = slot.started;
        view.state = stateOf(slot);
        const StationPhone& phone = slot.run.phone;
        // Stage and state text are shown only when there has been an attempt to tell of; a slot
        // never run shows none.
        if (slot.alive || slot.restartPending || slot.endedItself || !slot.lastPhone.outcome.empty()) {
            view.stage = phone.stage;
            view.stateText = phone.text;
        }
        // Progress figures are filled only for a live flasher; otherwise the snapshot keeps
        // SlotSnapshot's defaults.
        if (slot.alive) {
            view.identity = phone.identity;
            view.bytesWritten = phone.bytes;
            view.bytesTotal = phone.totalBytes;
            view.bytesPerSecond = phone.bytesPerSecond;
            view.secondsLeft = phone.secondsLeft;
        }
        view.lastPhone = slot.lastPhone;
        view.hasFailure = slot.hasFailure;
        view.lastFailure = slot.lastFailure;
        view.updated = slot.updated;
        view.failed = slot.failed;
        view.version = slot.version;
        return view;
    }
};

// Unreadable settings fall back to defaults, with settingsProblem keeping why. Ports named in the
// config become named slots, always enabled.
StationCore::StationCore(StationConfig config) : impl_(std::make_unique<Impl>(std::move(config)))
{
    Impl& core = *impl_;
    if (!core.config.settingsPath.empty() &&
        !readBenchSettings(core.config.settingsPath, core.settings, core.settingsProblem))
        core.settings = BenchSettings();
    core.writeLimit = core.settings.writeLimit;
    core.checkFirmware();
    if (!core.config.recordPath.empty())
        core.record.emplace(core.config.recordPath);
    for (const std::string& port : core.config.ports)
        addPort(port);
}

// Stops every slot, then steps for up to ENDING_GRACE so flashers can end and their attempts be
// counted and recorded. It then kills the rest and steps until none is alive.
StationCore::~StationCore()
{
    Impl& core = *impl_;
    for (Slot& slot : core.slots)
        core.stop(slot, false);
    const clock::time_point deadline = clock::now() + ENDING_GRACE;
    while (core.flashersAlive() > 0 && clock::now() < deadline)
        step(std::chrono::milliseconds(100));
    for (Slot& slot : core.slots)
        if (slot.alive)
            slot.run.flasher.kill();
    while (core.flashersAlive() > 0)
        step(std::chrono::milliseconds(100));
}

bool StationCore::step(std::chrono::milliseconds maxWait)
{
    Impl& core = *impl_;
    // The sum also includes the slot count, so adding a slot changes it even when the versions
    // would not.
    const uint64_t before = [&] {
        uint64_t sum = core.benchVersion;
        for (const Slot& slot : core.slots)
            sum += slot.version;
        return sum + core.slots.size();
    }();
    // Cables are listed before startDue, so a new cable under startAll can launch in the same
    // step.
    clock::time_point now = clock::now();
    core.listCables(now);
    core.startDue(now);

    std::vector<ChildProcess*> flashers;
    for (Slot& slot : core.slots)
        if (slot.alive)
            flashers.push_back(&slot.run.flasher);
    waitForOutput(flashers, maxWait);

    now = clock::now();
    for (std::size_t i = 0; i < core.slots.size(); ++i) {
        Slot& slot = core.slots[i];
        if (!slot.alive)
            continue;
        // The callback captures the slot's index rather than the Slot. It takes a fresh snapshot
        // for each line, after the phone has taken that line, so the view sees the phone's state
        // including it.
        const auto shown = [&core, i](const std::string& line) {
            if (core.config.onFlasherLine)
                core.config.onFlasherLine(core.snapshotOf(core.slots[i]), line);
        };
        if (takeFlasherOutput(slot.run, shown)) {
            slot.lastOutput = now;
            ++slot.version;
        }
        // A closed output means takeFlasherOutput has already reaped the process, so the attempt
        // ends in this same step; only a flasher whose output is still open is watched.
        if (!slot.run.flasher.outputOpen())
            core.attemptEnded(slot, now);
        else
            core.watch(slot, now);
    }
    // Waiting record lines are retried at most once per RECORD_RETRY_PERIOD, and benchVersion
    // moves when they have all been written.
    if (core.record && core.record->linesWaiting() > 0 && now >= core.nextRecordRetry) {
        core.nextRecordRetry = now + RECORD_RETRY_PERIOD;
        if (core.record->retry())
            ++core.benchVersion;
    }
    uint64_t after = core.benchVersion + core.slots.size();
    for (const Slot& slot : core.slots)
        after += slot.version;
    return after != before;
}

// Under a failed required firmware check nothing starts and allStarted stays false, so cables
// plugged in later do not start either.
void StationCore::startAll()
{
    if (!impl_->mayStart())
        return;
    impl_->allStarted = true;
    for (Slot& slot : impl_->slots)
        impl_->start(slot);
}

void StationCore::stopAll()
{
    impl_->allStarted = false;
    for (Slot& slot : impl_->slots)
        impl_->stop(slot, false);
}

void StationCore::start(const std::string& key)
{
    if (Slot* slot = impl_->find(key))
        impl_->start(*slot);
}

void StationCore::stop(const std::string& key)
{
    if (Slot* slot = impl_->find(key))
        impl_->stop(*slot, false);
}

// Unlike stopAll, this passes the stop again to flashers that are already stopping.
void StationCore::passStopRequest()
{
    impl_->allStarted = false;
    for (Slot& slot : impl_->slots)
        impl_->stop(slot, true);
}

// Switching a slot off stops it before marking it off. The choice is saved under the slot key, so
// the socket keeps it across runs.
void StationCore::setEnabled(const std::string& key, bool enabled)
{
    Slot* slot = impl_->find(key);
    if (slot == nullptr || slot->enabled == enabled)
        return;
    if (!enabled)
        impl_->stop(*slot, false);
    slot->enabled = enabled;
    ++slot->version;
    impl_->settings.slots[key].enabled = enabled;
    impl_->saveSettings();
}

void StationCore::setLabel(const std::string& key, const std::string& label)
{
    Slot* slot = impl_->find(key);
    if (slot == nullptr || slot->label == label)
        return;
    slot->label = label;
    ++slot->version;
    impl_->settings.slots[key].label = label;
    impl_->saveSettings();
}

void StationCore::setWriteLimit(int slots)
{
    // A negative limit becomes 0, which means no limit.
    impl_->writeLimit = std::max(0, slots);
    impl_->settings.writeLimit = impl_->writeLimit;
    impl_->saveSettings();
}

void StationCore::setTarget(int phones)
{
    impl_->target = std::max(0, phones);
    ++impl_->benchVersion;
}

// A port whose key is already known is not added again, but its key is still returned and
// benchVersion still moves.
std::string StationCore::addPort(const std::string& port)
{
    const std::string location = portLocation(port);
    const std::string key = location.empty() ? port : location;
    if (impl_->find(key) == nullptr) {
        // Named by the technician: used, whatever the settings say of its socket.
        Slot& slot = impl_->addSlot(key, location, port);
        slot.named = true;
        slot.enabled = true;
    }
    ++impl_->benchVersion;
    return key;
}

// Lines still waiting for the old file move to the new keeper and are tried there at once; an
// empty path, or the same path, changes nothing.
void StationCore::setRecordPath(const std::string& path)
{
    Impl& core = *impl_;
    if (path.empty() || (core.record && core.record->path() == path))
        return;
    RecordKeeper next(path);
    if (core.record)
        next.takeWaiting(*core.record);
    core.record.emplace(std::move(next));
    core.record->retry();
    ++core.benchVersion;
}

// Running while any flasher is alive, or any enabled slot is started and so waits to be launched.
bool StationCore::running() const
{
    for (const Slot& slot : impl_->slots)
        if (slot.alive || (slot.started && slot.enabled))
            return true;
    return false;
}

// Totals are summed from the slot snapshots. beingWritten counts slots that are connecting,
// checking or writing.
StationSnapshot StationCore::snapshot() const
{
    const Impl& core = *impl_;
    StationSnapshot view;
    for (const Slot& slot : core.slots) {
        view.slots.push_back(core.snapshotOf(slot));
        const SlotSnapshot& last = view.slots.back();
        view.totals.updated += last.updated;
        view.totals.failed += last.failed;
        view.totals.beingWritten += slotHasPhone(last.state) ? 1 : 0;
        view.anyPhone = view.anyPhone || slotHasPhone(last.state);
        view.anyWriting = view.anyWriting || last.state == SlotState::writing;
    }
    view.totals.target = core.target;
    // Example: a target of 50 with 48 updated leaves 2, and with 53 updated leaves 0; with no
    // target, left is 0.
    view.totals.left = core.target > 0 ? std::max(0, core.target - view.totals.updated) : 0;
    view.firmware = core.firmware;
    if (core.record) {
        view.record.path = core.record->path();
        view.record.linesWaiting = core.record->linesWaiting();
        view.record.problem = core.record->problem();
        view.record.waitingLines = core.record->waitingLines();
    }
    view.failures = core.failures;
    view.writeLimit = core.writeLimit;
    view.running = running();
    view.settingsPath = core.config.settingsPath;
    view.settingsProblem = core.settingsProblem;
    return view;
}
