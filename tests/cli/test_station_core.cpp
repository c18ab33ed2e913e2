// The station core against a scripted flasher (fake_flasher): what the flasher's JSON
// lines make of a slot's state, counts and kept failure; the write limit; the watchdog;
// records that wait while their file cannot be opened; the settings file; slots keyed by
// their location across a port's new name.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "BenchSettings.h"
#include "StationCore.h"
#include "StationThread.h"
#include "scratch_dir.h"

namespace
{

using namespace std::chrono_literals;

// Canned JSON lines for the fake flasher's scripts, one event each.
const std::string STAGE_CONNECTING = R"({"event":"stage","stage":"connecting","text":"Please Turn on Phone."})";
const std::string STAGE_LOADER = R"({"event":"stage","stage":"loader","text":"Starting"})";
const std::string STAGE_IDENTITY = R"({"event":"stage","stage":"identity","text":"Reading"})";
const std::string STAGE_DOWNLOADING = R"({"event":"stage","stage":"downloading","text":"Writing"})";
const std::string IDENTITY_TW = R"({"event":"identity","text":"Q7N4-KRV-TW-Z105-0-V4_10_0"})";
const std::string IDENTITY_HK = R"({"event":"identity","text":"Q7N4-KRV-HK-Z105-0-V4_10_0"})";
const std::string BLOCK_1 = R"({"event":"block","block":1,"blocks":4,"bytes":0,"total_bytes":1048576,"bytes_per_second":0,"seconds_left":0})";
// 524288 of 1048576 bytes: half the image is written.
const std::string BLOCK_3 = R"({"event":"block","block":3,"blocks":4,"bytes":524288,"total_bytes":1048576,"bytes_per_second":90000,"seconds_left":5.8})";
const std::string UPDATED = R"({"event":"outcome","outcome":"success","exit_status":0,"text":"Update Success","final_reply":4660,"seconds":2.5,"wait_seconds":1,"bytes_sent":1048576})";
const std::string WRONG_REGION = R"({"event":"outcome","outcome":"wrong-region","exit_status":6,"text":"Wrong region: nothing was written","seconds":1.5,"wait_seconds":1,"bytes_sent":0})";
// bytes_sent is 524288, more than nothing, and the test expects such a phone to count as partly
// written. WRONG_REGION sends 0 bytes and is not partly written.
const std::string BROKE_OFF = R"({"event":"outcome","outcome":"download-failed","exit_status":8,"text":"Update Fail: only partly written","seconds":3,"wait_seconds":1,"bytes_sent":524288})";
const std::string IN_USE = R"({"event":"port_state","reason":"in-use","text":"Port in use: COM4"})";

// Joins the lines, JSON or not, each ended by a newline, into one script's text.
std::string script(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class StationCoreTest : public ::testing::Test
{
  protected:
    // Every test writes its scripts, records and settings into this fresh scratch directory.
    void SetUp() override { ASSERT_TRUE(dir.ready()); }

    // The port's n-th flasher says `lines`.
    void flasherSays(const std::string& port, int run, const std::string& lines)
    {
        // The file name carries the port and the run number. For example, COM4's second flasher
        // reads "COM4.2.lines" in the scratch directory, which `config` passes as the station's
        // dir.
        ASSERT_TRUE(dir.write(port + "." + std::to_string(run) + ".lines", lines));
    }

    // Builds settings that run FAKE_FLASHER in the scratch directory. Skipping the firmware check
    // lets the tests start without a firmware file that passes.
    StationConfig config(std::vector<std::string> ports, bool continuous = false)
    {
        StationConfig settings;
        settings.flasherProgram = FAKE_FLASHER;
        settings.dir = dir.path();
        settings.ports = std::move(ports);
        settings.continuous = continuous;
        settings.requireFirmwareCheck = false;
        return settings;
    }

    // Turns the core until `done` holds (true) or 10 s have passed (false).
    static bool turnUntil(StationCore& core, const std::function<bool(const StationSnapshot&)>& done)
    {
        // Each turn steps the core by 20 ms and then tests the snapshot. The 10 s deadline keeps a
        // stuck core from hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            core.step(20ms);
            if (done(core.snapshot()))
                return true;
        }
        return false;
    }

    static bool stopped(const StationSnapshot& view) { return !view.running; }

    scratch_dir dir;
};

// One phone's script and what it must leave: the slot's state, counts, last outcome and words, and
// whether the kept failure is partly written.
struct PhoneCase {
    const char* name;
    std::string lines;
    SlotState state;
    int updated, failed;
    const char* outcome;
    bool partlyWritten;
    const char* words;
};

// One phone per case, the slot not continuous: how its flasher's lines end it.
TEST_F(StationCoreTest, APhonesLinesMakeItsStateCountsAndKeptFailure)
{
    const PhoneCase cases[] = {
        {"updated", script({STAGE_CONNECTING, STAGE_IDENTITY, IDENTITY_TW, STAGE_DOWNLOADING,
                            BLOCK_1, BLOCK_3, UPDATED, "exit 0"}),
         SlotState::updated, 1, 0, "success", false, "Update Success"},
        {"wrong region", script({STAGE_CONNECTING, STAGE_IDENTITY, IDENTITY_HK, WRONG_REGION, "exit 6"}),
         SlotState::failed, 0, 1, "wrong-region", false, "Wrong region: nothing was written"},
        {"broke off while writing",
         script({STAGE_CONNECTING, STAGE_IDENTITY, IDENTITY_TW, STAGE_DOWNLOADING, BLOCK_1, BLOCK_3,
                 BROKE_OFF, "exit 8"}),
         SlotState::failed, 0, 1, "download-failed", true, "Update Fail: only partly written"},
        // A flasher that dies without its outcome: its last complaint is the words.
        {"crashed", script({STAGE_CONNECTING, "something broke", "exit 134"}), SlotState::failed, 0, 1,
         "failed", false, "something broke"},
    };
    for (const PhoneCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Names each case's port "P0" to "P3" by its index in the array, so each case reads its
        // own script.
        const std::string port = std::string("P") + std::to_string(&c - cases);
        flasherSays(port, 1, c.lines);
        // Not continuous: after one phone the slot ends, so `stopped` is reached.
        StationCore core(config({port}));
        core.startAll();
        ASSERT_TRUE(turnUntil(core, stopped));
        const StationSnapshot view = core.snapshot();
        ASSERT_EQ(view.slots.size(), 1u);
        const SlotSnapshot& slot = view.slots[0];
        EXPECT_EQ(slot.state, c.state) << slotStateName(slot.state);
        EXPECT_EQ(slot.updated, c.updated);
        EXPECT_EQ(slot.failed, c.failed);
        EXPECT_EQ(slot.lastPhone.outcome, c.outcome);
        EXPECT_EQ(slot.lastPhone.words, c.words);
        // A failure is kept exactly when the phone failed, and the run's failure list grows by the
        // same count.
        EXPECT_EQ(slot.hasFailure, c.failed > 0);
        EXPECT_EQ(slot.lastFailure.end.partlyWritten, c.partlyWritten);
        EXPECT_EQ(view.failures.size(), static_cast<std::size_t>(c.failed));
        EXPECT_EQ(view.totals.updated, c.updated);
        EXPECT_EQ(view.totals.failed, c.failed);
    }
}

// Live states while the flasher runs, from the lines so far.
TEST_F(StationCoreTest, LiveStatesFollowTheLines)
{
    const std::pair<std::string, SlotState> cases[] = {
        {script({STAGE_CONNECTING}), SlotState::waitingForPhone},
        {script({IN_USE}), SlotState::portProblem},
        {script({R"({"event":"port_state","reason":"no-such-device","text":"Waiting for COM4"})"}),
         SlotState::cableOut},
        {script({STAGE_CONNECTING, STAGE_LOADER}), SlotState::connecting},
        {script({STAGE_CONNECTING, STAGE_LOADER, STAGE_IDENTITY}), SlotState::checkingPhone},
        {script({STAGE_CONNECTING, STAGE_LOADER, STAGE_IDENTITY, STAGE_DOWNLOADING, BLOCK_3}),
         SlotState::writing},
    };
    for (const auto& [lines, state] : cases) {
        SCOPED_TRACE(slotStateName(state));
        const std::string port = std::string("L") + std::to_string(&state - &cases[0].second);
        flasherSays(port, 1, lines);
        // Continuous, so the flasher keeps the slot busy while its state is observed.
        StationCore core(config({port}, true));
        core.startAll();
        // Each script's lines all taken (the writing one's block too).
        EXPECT_TRUE(turnUntil(core, [&](const StationSnapshot& view) {
            // For writing, the test also waits for the block line's byte counts, not just the
            // stage.
            return view.slots[0].state == state &&
                   (state != SlotState::writing || view.slots[0].bytesTotal > 0);
        })) << slotStateName(core.snapshot().slots[0].state);
        if (state == SlotState::writing) {
            const StationSnapshot view = core.snapshot();
            EXPECT_EQ(view.slots[0].bytesWritten, 524288u);
            EXPECT_EQ(view.slots[0].bytesTotal, 1048576u);
            EXPECT_EQ(view.totals.beingWritten, 1);
            EXPECT_TRUE(view.anyWriting);
        }
        // Stop: "stopping" until the flasher's end, then stopped; a stop before any phone
        // answered is no phone, one while writing is a failed, partly written phone.
        core.stopAll();
        // Read right after stopAll, before any step: the slot is already "stopping".
        EXPECT_EQ(core.snapshot().slots[0].state, SlotState::stopping);
        ASSERT_TRUE(turnUntil(core, stopped));
        const SlotSnapshot slot = core.snapshot().slots[0];
        EXPECT_EQ(slot.state, SlotState::stopped);
        // Only states that `slotHasPhone` counts turn the stop into a failed phone.
        EXPECT_EQ(slot.failed, slotHasPhone(state) ? 1 : 0);
        EXPECT_EQ(slot.lastFailure.end.partlyWritten, state == SlotState::writing);
    }
}

// Phone after phone: a failure stays until the next phone on the slot has ended; the
// run's list keeps every failed phone.
TEST_F(StationCoreTest, AFailureIsKeptUntilTheNextPhoneHasEnded)
{
    flasherSays("COM4", 1, script({STAGE_CONNECTING, STAGE_IDENTITY, IDENTITY_HK, WRONG_REGION, "exit 6"}));
    // The second run reaches writing while the first run's failure is still held. Only its UPDATED
    // line clears that failure.
    flasherSays("COM4", 2, script({STAGE_CONNECTING, STAGE_IDENTITY, IDENTITY_TW, STAGE_DOWNLOADING,
                                   BLOCK_1, "sleep 300", UPDATED, "exit 0"}));
    StationCore core(config({"COM4"}, true));
    core.startAll();
    ASSERT_TRUE(turnUntil(core, [](const StationSnapshot& view) {
        return view.slots[0].state == SlotState::writing;
    }));
    SlotSnapshot slot = core.snapshot().slots[0];
    EXPECT_TRUE(slot.hasFailure) << "kept while the next phone is written";
    EXPECT_EQ(slot.lastFailure.end.outcome, "wrong-region");
    EXPECT_EQ(slot.lastFailure.end.identity, "Q7N4-KRV-HK-Z105-0-V4_10_0");
    ASSERT_TRUE(turnUntil(core, [](const StationSnapshot& view) { return view.slots[0].updated == 1; }));
    const StationSnapshot view = core.snapshot();
    slot = view.slots[0];
    EXPECT_FALSE(slot.hasFailure);
    EXPECT_EQ(slot.failed, 1);
    ASSERT_EQ(view.failures.size(), 1u);
    EXPECT_EQ(view.failures[0].end.outcome, "wrong-region");
    // Continuous: after the update, a third flasher is running and waiting for its phone.
    EXPECT_EQ(slot.state, SlotState::waitingForPhone) << "the third flasher waits";
    core.stopAll();
    ASSERT_TRUE(turnUntil(core, stopped));
    // The stop while waiting adds no failure, so the count stays at the first phone's 1.
    EXPECT_EQ(core.snapshot().totals.failed, 1) << "a stop while waiting is no phone";
}

// A limit of 1: the second slot's flasher starts only when the first slot's phone ended.
TEST_F(StationCoreTest, TheWriteLimitStartsOneSlotAfterTheOther)
{
    for (const char* port : {"A", "B"})
        flasherSays(port, 1, script({STAGE_CONNECTING, "sleep 200", STAGE_IDENTITY, STAGE_DOWNLOADING,
                                     BLOCK_3, UPDATED, "exit 0"}));
    StationCore core(config({"A", "B"}));
    // A write limit of 1 between two slots with the same script.
    core.setWriteLimit(1);
    core.startAll();
    int mostAtOnce = 0;
    ASSERT_TRUE(turnUntil(core, [&](const StationSnapshot& view) {
        int busy = 0;
        for (const SlotSnapshot& slot : view.slots)
            busy += slot.state != SlotState::waitingForTurn && slot.started ? 1 : 0;
        mostAtOnce = std::max(mostAtOnce, busy);
        return !view.running;
    }));
    EXPECT_EQ(mostAtOnce, 1);
    // Both slots still finish, one after the other.
    EXPECT_EQ(core.snapshot().totals.updated, 2);
}

// Silent with a phone: asked to stop; deaf to that as well: ended outright. A stop that
// a flasher waiting for its phone does not hear ends it all the same.
TEST_F(StationCoreTest, TheWatchdogEndsASilentFlasher)
{
    // W1 stops after a block line while writing. W2 stops after the identity stage. W3 has only
    // reached connecting.
    flasherSays("W1", 1, script({STAGE_CONNECTING, STAGE_IDENTITY, STAGE_DOWNLOADING, BLOCK_1}));
    flasherSays("W2", 1, script({STAGE_CONNECTING, STAGE_IDENTITY, "deaf"}));
    flasherSays("W3", 1, script({STAGE_CONNECTING, "deaf"}));
    StationConfig deafToStop = config({"W3"}, true);
    // W3 is continuous with a 300 ms watchdog. It is stopped while still at "connecting".
    deafToStop.watchdog = 300ms;
    StationCore waiting(deafToStop);
    waiting.startAll();
    ASSERT_TRUE(turnUntil(waiting, [](const StationSnapshot& view) {
        return view.slots[0].stage == "connecting";
    }));
    waiting.stopAll();
    ASSERT_TRUE(turnUntil(waiting, stopped));
    // Ending the flasher that ignored the stop still counts no phone.
    EXPECT_EQ(waiting.snapshot().slots[0].failed, 0) << "a stop while waiting is no phone";

    StationConfig settings = config({"W1", "W2"});
    settings.watchdog = 300ms;
    // After 300 ms of silence the flasher is asked to stop. A further 300 ms grace passes before
    // it is ended outright.
    settings.watchdogGrace = 300ms;
    StationCore core(settings);
    core.startAll();
    ASSERT_TRUE(turnUntil(core, stopped));
    for (const SlotSnapshot& slot : core.snapshot().slots) {
        SCOPED_TRACE(slot.port);
        EXPECT_EQ(slot.failed, 1);
        // Both W1 and W2 must show a failed phone whose words mention "said nothing".
        EXPECT_NE(slot.lastPhone.words.find("said nothing"), std::string::npos) << slot.lastPhone.words;
    }
    // W1 was writing when it fell silent, so its phone is partly written.
    EXPECT_TRUE(core.snapshot().slots[0].lastPhone.partlyWritten);
    EXPECT_EQ(core.snapshot().slots[1].lastPhone.outcome, "failed") << "killed, not cancelled";
}

// The record's folder missing: lines wait, and all go in once it is there.
TEST_F(StationCoreTest, RecordLinesWaitUntilTheFileCanBeOpened)
{
    for (const char* port : {"R1", "R2"})
        flasherSays(port, 1, script({STAGE_CONNECTING, STAGE_IDENTITY, IDENTITY_HK, WRONG_REGION, "exit 6"}));
    // A firmware file named like the TW identity, holding the three bytes "abc". Its name and hash
    // appear in each record line below.
    ASSERT_TRUE(dir.write(std::string("Q7N4-KRV-TW-Z105-0-V4_10_0.bin"), std::string("abc")));
    StationConfig settings = config({"R1", "R2"});
    // The record goes in a folder that does not exist yet, so every line must wait.
    settings.recordPath = dir.file("later/phones.csv");
    StationCore core(settings);
    // Only R1 gets a label, so the two record lines differ in that field.
    core.setLabel("R1", "A-1");
    core.startAll();
    ASSERT_TRUE(turnUntil(core, stopped));
    StationSnapshot view = core.snapshot();
    // Both phones' lines are waiting, and the problem text says the record cannot be opened.
    EXPECT_EQ(view.record.linesWaiting, 2);
    EXPECT_NE(view.record.problem.find("cannot open the record"), std::string::npos);
    std::filesystem::create_directory(dir.file("later"));
    // With the folder in place, further turns flush both waiting lines.
    ASSERT_TRUE(turnUntil(core, [](const StationSnapshot& now) { return now.record.linesWaiting == 0; }));
    EXPECT_TRUE(core.snapshot().record.problem.empty());
    std::ifstream file(dir.file("later/phones.csv"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    // One header line plus one line per phone.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(lines[0].rfind("identity")),
              "identity,label,location,firmware,firmware_sha256");
    // The SHA-256 of "abc", the firmware file's content.
    const std::string hashOfAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    // The two phones end in either order; each line once, R1's with its label.
    const bool r1First = lines[1].find(",R1,") != std::string::npos;
    const std::string& r1 = lines[r1First ? 1 : 2];
    const std::string& r2 = lines[r1First ? 2 : 1];
    EXPECT_NE(r1.find(",R1,"), std::string::npos) << r1;
    // R1's line: label A-1, an empty location, then the firmware's name and hash.
    EXPECT_NE(r1.find(",A-1,,Q7N4-KRV-TW-Z105-0-V4_10_0.bin," + hashOfAbc), std::string::npos) << r1;
    EXPECT_NE(r2.find(",R2,"), std::string::npos) << r2;
    // R2 has no label, so two empty fields come before the firmware's name.
    EXPECT_NE(r2.find(",,,Q7N4-KRV-TW-Z105-0-V4_10_0.bin," + hashOfAbc), std::string::npos) << r2;
}

// The technician picks another record file: the lines still waiting go there.
TEST_F(StationCoreTest, WaitingLinesFollowTheRecordToItsNewFile)
{
    flasherSays("M1", 1, script({STAGE_CONNECTING, STAGE_IDENTITY, IDENTITY_HK, WRONG_REGION, "exit 6"}));
    StationConfig settings = config({"M1"});
    settings.recordPath = dir.file("missing/phones.csv");
    StationCore core(settings);
    core.startAll();
    ASSERT_TRUE(turnUntil(core, stopped));
    ASSERT_EQ(core.snapshot().record.linesWaiting, 1);
    ASSERT_EQ(core.snapshot().record.waitingLines.size(), 1u);
    // Changing the path writes the waiting line at once: the snapshot is taken with no step in
    // between.
    core.setRecordPath(dir.file("moved.jsonl"));
    const StationSnapshot view = core.snapshot();
    EXPECT_EQ(view.record.linesWaiting, 0);
    EXPECT_EQ(view.record.path, dir.file("moved.jsonl"));
    std::ifstream file(dir.file("moved.jsonl"));
    std::string line;
    ASSERT_TRUE(std::getline(file, line));
    // The new file holds the record as JSON, with the phone's outcome.
    EXPECT_NE(line.find(R"("outcome":"wrong-region")"), std::string::npos) << line;
    // Exactly one line: the waiting line was written once.
    EXPECT_FALSE(std::getline(file, line)) << "one line: " << line;
}

// The firmware file is checked as the window checks it: one that fails starts nothing,
// and its facts say why, with its size and hash.
TEST_F(StationCoreTest, AFirmwareFileThatFailsItsCheckStartsNothing)
{
    ASSERT_TRUE(dir.write(std::string("Q7N4-KRV-TW-Z105-0-V4_10_0.bin"), std::string("abc")));
    StationConfig settings = config({"F1"});
    settings.requireFirmwareCheck = true;
    StationCore core(settings);
    // startAll runs the firmware check. The snapshot right after it shows the file checked and
    // failed, its size and hash, and no slot started.
    core.startAll();
    const StationSnapshot view = core.snapshot();
    EXPECT_TRUE(view.firmware.checked);
    EXPECT_FALSE(view.firmware.passed);
    EXPECT_FALSE(view.firmware.problem.empty());
    EXPECT_EQ(view.firmware.size, 3u);
    EXPECT_EQ(view.firmware.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(view.slots[0].started);
    EXPECT_FALSE(view.running);
}

TEST(BenchSettings, RoundTripKeepsLabelsSwitchedOffSlotsAndTheLimit)
{
    BenchSettings settings;
    settings.writeLimit = 2;
    // Keys of three shapes: a by-path link, a USB location path and a COM name. The second label
    // holds brackets and '=', which must survive the text form.
    settings.slots["/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.4:1.0-port0"] = {"A-3", true};
    settings.slots["PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(4)"] = {"shelf [2] = left", false};
    settings.slots["COM7"] = {"", false};
    // Writes the settings as text and parses that text back.
    const BenchSettings back = parseBenchSettings(benchSettingsText(settings));
    EXPECT_EQ(back.writeLimit, 2);
    ASSERT_EQ(back.slots.size(), 3u);
    for (const auto& [key, slot] : settings.slots) {
        SCOPED_TRACE(key);
        ASSERT_EQ(back.slots.count(key), 1u);
        EXPECT_EQ(back.slots.at(key).label, slot.label);
        EXPECT_EQ(back.slots.at(key).enabled, slot.enabled);
    }
    // A person's edits: spaces, comments, unknown lines.
    const BenchSettings edited = parseBenchSettings(
        "# mine\n[bench]\n  write-limit=1  \nsound = on\n[slot COM9]\n label =  B-1 \n");
    EXPECT_EQ(edited.writeLimit, 1);
    EXPECT_EQ(edited.slots.at("COM9").label, "B-1");
}

// The listing of cables: a new cable gets a slot, one taken out leaves it "cable out",
// back in the same socket under a new name it is the same slot with its label; the
// label and a switched-off slot are kept in the settings file across a restart.
TEST_F(StationCoreTest, SlotsAreKeyedByLocationAcrossAPortsNewName)
{
    // `listPorts` captures `ports` by reference, so each reassignment changes what the core's next
    // step sees.
    std::vector<serial_port_info> ports;
    const auto cable = [](const std::string& device, const std::string& location) {
        // Value-initialized, so the fields left unset stay empty.
        serial_port_info port{};
        port.device = device;
        port.location = location;
        port.is_phone_cable = true;
        return port;
    };
    StationConfig settings = config({});
    settings.discoverCables = true;
    settings.listPorts = [&ports] { return ports; };
    // The settings file goes under folders that do not exist yet. The test expects no settings
    // problem after the changes below.
    settings.settingsPath = dir.file("config/q7n4/bench.conf");
    const std::string socket1 = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.1:1.0-port0";
    const std::string socket2 = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0";
    {
        StationCore core(settings);
        ports = {cable("/dev/ttyUSB0", socket1)};
        // One zero-length step lists the cable and makes its slot.
        core.step(0ms);
        ASSERT_EQ(core.snapshot().slots.size(), 1u);
        // Slots are named by location, so the label is set through socket1, not /dev/ttyUSB0.
        core.setLabel(socket1, "A-1");
        // socket1's cable goes out and socket2's comes in.
        ports = {cable("/dev/ttyUSB1", socket2)};
        ASSERT_TRUE(turnUntil(core, [](const StationSnapshot& view) { return view.slots.size() == 2; }));
        core.setEnabled(socket2, false);
        StationSnapshot view = core.snapshot();
        // Slot 0 stays in the list, no longer present, and shows cableOut.
        EXPECT_FALSE(view.slots[0].present);
        EXPECT_EQ(view.slots[0].state, SlotState::cableOut);
        // socket1 is back under a new device name.
        ports = {cable("/dev/ttyUSB3", socket1), cable("/dev/ttyUSB1", socket2)};
        ASSERT_TRUE(turnUntil(core, [](const StationSnapshot& now) { return now.slots[0].present; }));
        view = core.snapshot();
        ASSERT_EQ(view.slots.size(), 2u);
        // The same slot 0, now holding the new device name and keeping its label.
        EXPECT_EQ(view.slots[0].port, "/dev/ttyUSB3");
        EXPECT_EQ(view.slots[0].label, "A-1");
        EXPECT_EQ(view.slots[1].state, SlotState::off);
        EXPECT_TRUE(view.settingsProblem.empty()) << view.settingsProblem;
    }
    // The first core is gone at the end of the block. This one reads the label and the
    // switched-off slot from the settings file.
    StationCore again(settings);
    again.step(0ms);
    const StationSnapshot view = again.snapshot();
    ASSERT_EQ(view.slots.size(), 2u);
    EXPECT_EQ(view.slots[0].label, "A-1");
    EXPECT_FALSE(view.slots[1].enabled);
    again.startAll();
    // `view` was taken before startAll, so this checks slot 0 as read from the file.
    EXPECT_TRUE(view.slots[0].enabled);
    EXPECT_FALSE(again.snapshot().slots[1].started) << "a switched-off slot is never started";
}

// The window's way: commands from another thread, a wake-up when something changed,
// the snapshot pulled then.
TEST_F(StationCoreTest, TheThreadTakesCommandsAndWakesTheView)
{
    flasherSays("T1", 1, script({STAGE_CONNECTING, STAGE_IDENTITY, STAGE_DOWNLOADING, BLOCK_3,
                                 "sleep 200", UPDATED, "exit 0"}));
    std::mutex lock;
    std::condition_variable woken;
    int wakes = 0;
    // The wake-up callback counts each wake under the lock and notifies the waiting test thread.
    StationThread station(config({"T1"}), [&] {
        std::lock_guard<std::mutex> hold(lock);
        ++wakes;
        woken.notify_all();
    });
    // With a target of 3 and one phone updated, 2 are left.
    station.setTarget(3);
    station.startAll();
    StationSnapshot view;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::unique_lock<std::mutex> hold(lock);
            // Waits at most 200 ms, so a wake that comes before the wait starts only delays the
            // next snapshot.
            woken.wait_for(hold, 200ms);
        }
        view = station.snapshot();
        if (view.totals.updated == 1 && !view.running)
            break;
    }
    EXPECT_EQ(view.totals.updated, 1);
    EXPECT_EQ(view.totals.left, 2);
    std::lock_guard<std::mutex> hold(lock);
    // The test expects at least two wakes for this run's changes.
    EXPECT_GE(wakes, 2);
}

} // namespace
