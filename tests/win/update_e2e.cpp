// One update attempt of the real engine, built for Windows, against the phone on COM4:
// run_e2e.sh starts the Linux phone emulator on a pseudo-terminal, maps it as COM4 in
// the Wine prefix, and runs this program in a directory that holds the demo firmware
// and boot921.hex. Each scenario checks what the engine returns; the phone's own
// verdict (the emulator's exit status and report) is the script's to check.
//
// The session scenario runs the worker every front-end runs, and watches through their
// seams what it asks of the system to stay up and the window's step to refuse shutdown.
//
//   update_e2e SCENARIO [REPLY_VALUE]    exit status 0 when every check held

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "IdentityCheck.h"
#include "KeepAwake_win32.h"
#include "ProgramSettings.h"
#include "SessionEndGuard.h"
#include "UpdateView.h"
#include "UpdateWorker.h"
#include "connect.h"
#include "download.h"
#include "image.h"
#include "link.h"
#include "progress_values.h"
#include "result_codes.h"
#include "sample_files.h"
#include "serial_platform.h"
#include "thread_cpu.h"

namespace
{

using steady = std::chrono::steady_clock;

constexpr const char* PHONE_PORT = "COM4";
// Short enough that a silent phone ends a run in seconds, far above any reply the
// emulator gives (its replies take microseconds to milliseconds).
constexpr int SHORT_REPLY_LIMIT_MS = 1500;
// 1500 probes at 2 ms: the silent boot ROM costs 3 s instead of 30.
constexpr int SHORT_PROBE_PERIOD_US = 2000;

int failures = 0;

void check(bool holds, const std::string& what)
{
    std::printf("%s: %s\n", holds ? "ok" : "FAIL", what.c_str());
    if (!holds)
        ++failures;
}

void skip(const std::string& what, const std::string& reason)
{
    std::printf("SKIPPED: %s (%s)\n", what.c_str(), reason.c_str());
}

double seconds_since(steady::time_point start)
{
    return std::chrono::duration<double>(steady::now() - start).count();
}

std::mutex progress_mutex;
std::vector<int32_t> progress_values;
void record_progress(int32_t value)
{
    std::lock_guard<std::mutex> lock(progress_mutex);
    progress_values.push_back(value);
}

log_time fixed_log_time()
{
    return {2007, 3, 5, 9, 4, 7};
}

std::string read_text(const char* name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The engine as the program starts it: demo firmware and boot loader loaded cleanly.
bool start_engine()
{
    image_init();
    image_set_mode(DL_DOWNLOAD_CODE);
    const int32_t loaded = load_firmware_image(921600, DEMO_FIRMWARE_NAME);
    check(loaded == RESULT_OK, "firmware and boot loader load (" + std::to_string(loaded) + ")");
    register_progress(PHONE_PORT, record_progress);
    set_log_clock(fixed_log_time);
    return loaded == RESULT_OK;
}

int32_t connect_and_identify(uint8_t (&identity)[IDENTITY_BUFFER_SIZE])
{
    std::memset(identity, 0, sizeof identity);
    const int32_t connected = connect_phone(PHONE_PORT);
    if (connected != RESULT_OK)
        return connected;
    return read_phone_identity(identity);
}

void whole_update(uint16_t reply_value)
{
    uint8_t identity[IDENTITY_BUFFER_SIZE];
    const int32_t identified = connect_and_identify(identity);
    check(identified == RESULT_OK, "connect and identity (" + std::to_string(identified) + ")");
    if (identified != RESULT_OK)
        return;
    check(checkIdentity(identity) == IdentityVerdict::accepted,
          std::string("identity accepted: ") + reinterpret_cast<const char*>(identity));

    const auto started = steady::now();
    const int32_t downloaded = download_image();
    const double seconds = seconds_since(started);
    check(downloaded == RESULT_OK, "download (" + std::to_string(downloaded) + ")");
    uint32_t data_bytes = 0;
    for (uint32_t i = 0; i < code_block_count; ++i)
        if (code_blocks[i].enabled != 0)
            data_bytes += code_blocks[i].size;
    std::printf("download: %.3f s for the code area (%u bytes of block table), "
                "%.2f MiB/s of the demo image (%llu bytes)\n",
                seconds, data_bytes,
                static_cast<double>(DEMO_FIRMWARE_DEFAULT_SIZE) / (1 << 20) / seconds,
                static_cast<unsigned long long>(DEMO_FIRMWARE_DEFAULT_SIZE));

    // A Windows text file: the line ends in CR LF.
    char expected_line[96];
    std::snprintf(expected_line, sizeof expected_line, "%u  (2007/3/5 9.4.7 DL_DOWNLOAD_CODE)",
                  unsigned{reply_value});
    check(read_text("program.log") == std::string(expected_line) + "\r\n",
          std::string("program.log holds one line ending in CR LF: ") + expected_line);

    // The connect reports its start only: the one success report follows the final reply.
    std::vector<int32_t> expected_progress{PROGRESS_CONNECT_STARTED};
    for (uint32_t block = 0; block < CODE_AREA_BLOCK_COUNT; ++block)
        expected_progress.push_back(progress_for_block(block));
    expected_progress.push_back(PROGRESS_DONE);
    std::lock_guard<std::mutex> lock(progress_mutex);
    check(progress_values == expected_progress,
          "progress 0, blocks 1.." + std::to_string(CODE_AREA_BLOCK_COUNT) + ", 257 (" +
              std::to_string(progress_values.size()) + " values)");
    check(close_connection() == RESULT_OK, "close_connection closes the loader connection");
}

// What the attempt asked of the system, in order: the thread's execution state (flags and
// thread) and the window's shutdown-block reason ("create", "destroy").
std::mutex system_calls_mutex;
std::vector<std::pair<EXECUTION_STATE, DWORD>> execution_states;
std::vector<std::string> reason_calls;
// Stands for the window: the calls are recorded, never made.
const HWND WATCHED_WINDOW = reinterpret_cast<HWND>(static_cast<intptr_t>(0x5150));

EXECUTION_STATE WINAPI recorded_execution_state(EXECUTION_STATE flags)
{
    std::lock_guard<std::mutex> lock(system_calls_mutex);
    execution_states.emplace_back(flags, GetCurrentThreadId());
    return SetThreadExecutionState(flags);
}

BOOL WINAPI recorded_reason_create(HWND window, LPCWSTR reason)
{
    std::lock_guard<std::mutex> lock(system_calls_mutex);
    reason_calls.push_back(window == WATCHED_WINDOW && reason != nullptr && *reason != 0
                               ? "create"
                               : "create without a reason");
    return TRUE;
}

BOOL WINAPI recorded_reason_destroy(HWND)
{
    std::lock_guard<std::mutex> lock(system_calls_mutex);
    reason_calls.push_back("destroy");
    return TRUE;
}

// The worker's side of a window: at the download's first block it looks at what has been
// asked so far, and takes the window's step that keeps the shutdown-block reason.
class watching_view : public UpdateView
{
  public:
    void setProgressPosition(int) override {}
    void setStatusText(const std::string&) override {}
    void showMessageAndWait(const std::string&) override {}
    void unlockStartAndPortList() override {}
    void progressReported(int32_t value) override
    {
        if (value != PROGRESS_FIRST_BLOCK + 1 || seen_downloading)
            return;
        seen_downloading = true;
        keepShutdownBlockReasonInStep(WATCHED_WINDOW);
        std::lock_guard<std::mutex> lock(system_calls_mutex);
        states_while_downloading = execution_states;
        reasons_while_downloading = reason_calls;
    }
    void attemptEnded(UpdateOutcome ended) override { outcome = ended; }

    bool seen_downloading = false;
    std::vector<std::pair<EXECUTION_STATE, DWORD>> states_while_downloading;
    std::vector<std::string> reasons_while_downloading;
    UpdateOutcome outcome = UpdateOutcome::connectFailed;
};

void session_update()
{
    setExecutionStateCall(recorded_execution_state);
    setShutdownBlockReasonCalls({recorded_reason_create, recorded_reason_destroy});
    const auto view = std::make_shared<watching_view>();
    setUpdateView(view);
    std::strcpy(PortName, PHONE_PORT);
    UpdateWorker(nullptr);                         // on this thread, as the command line runs it
    keepShutdownBlockReasonInStep(WATCHED_WINDOW); // the window's step at the attempt's end
    setUpdateView(nullptr);

    check(view->outcome == UpdateOutcome::success, "the session's attempt updates the phone");
    const DWORD worker = GetCurrentThreadId();
    using state = std::pair<EXECUTION_STATE, DWORD>;
    const std::vector<state> held{{ES_CONTINUOUS | ES_SYSTEM_REQUIRED, worker}};
    check(view->seen_downloading && view->states_while_downloading == held,
          "while blocks are written the worker's thread has asked the system to stay up (" +
              std::to_string(view->states_while_downloading.size()) + " calls)");
    check(view->reasons_while_downloading == std::vector<std::string>{"create"},
          "while blocks are written the window registers its shutdown-block reason");
    std::lock_guard<std::mutex> lock(system_calls_mutex);
    const std::vector<state> let_go{held[0], {ES_CONTINUOUS, worker}};
    check(execution_states == let_go,
          "after the attempt the same thread has let the system sleep again (" +
              std::to_string(execution_states.size()) + " calls)");
    check(reason_calls == std::vector<std::string>{"create", "destroy"},
          "after the attempt the window takes its shutdown-block reason back");
}

void silent_boot_rom()
{
    set_probe_period_us(SHORT_PROBE_PERIOD_US);
    const auto started = steady::now();
    const int32_t connected = connect_phone(PHONE_PORT);
    const double seconds = seconds_since(started);
    check(connected == RESULT_NO_BOOT_ROM, "connect gives -9 (" + std::to_string(connected) + ")");
    // The pacing makes the floor; a probe costs a few ms more under Wine at most.
    const double floor = PROBE_ATTEMPTS * SHORT_PROBE_PERIOD_US / 1e6;
    check(seconds >= floor * 0.99 && seconds < floor * 3 + 2,
          "after all " + std::to_string(PROBE_ATTEMPTS) + " probes: " + std::to_string(seconds) +
              " s");
    check(port_table[4].handle.load() != NO_PORT_HANDLE &&
              !serial_is_open(port_table[4].handle.load(), 4),
          "the port is closed again");
}

// The phone stops inside block 0 (silence) or goes away (hang-up).
void broken_block(bool hang_up)
{
    set_reply_limit_ms(hang_up ? DEFAULT_REPLY_LIMIT_MS : SHORT_REPLY_LIMIT_MS);
    uint8_t identity[IDENTITY_BUFFER_SIZE];
    const int32_t identified = connect_and_identify(identity);
    check(identified == RESULT_OK, "connect and identity (" + std::to_string(identified) + ")");
    if (identified != RESULT_OK)
        return;
    const auto started = steady::now();
    const int32_t downloaded = download_image();
    const double seconds = seconds_since(started);
    if (hang_up) {
        check(downloaded == RESULT_LINE_GONE,
              "download gives -15, the line gone (" + std::to_string(downloaded) + ")");
        // Noticed by the driver's next wait, not by the 60 s reply limit.
        check(seconds < 5,
              "the hang-up ends the download at once: " + std::to_string(seconds) + " s");
    } else {
        check(downloaded == RESULT_PHONE_SILENT,
              "download gives -12 (" + std::to_string(downloaded) + ")");
        const double limit = SHORT_REPLY_LIMIT_MS / 1000.0;
        check(seconds >= limit && seconds < limit + 1.5,
              "at the reply limit of " + std::to_string(limit) + " s: " + std::to_string(seconds) +
                  " s");
    }
    check(loader_handle.load() == NO_PORT_HANDLE, "the failed download closed the connection");
    check(read_text("program.log").empty(), "no log line");
}

void wrong_identity()
{
    uint8_t identity[IDENTITY_BUFFER_SIZE];
    const int32_t identified = connect_and_identify(identity);
    check(identified == RESULT_OK, "connect and identity (" + std::to_string(identified) + ")");
    check(checkIdentity(identity) == IdentityVerdict::wrongRegion,
          std::string("identity refused as the wrong model/region: ") +
              reinterpret_cast<const char*>(identity));
    // The worker ends the attempt here: no download.
    check(close_connection() == RESULT_OK, "close_connection closes the loader connection");
}

// The serial layer's own rules on a real COM port (the emulator's pty): a second open in
// this process, a speed the driver does not have, and the cost of waiting.
void port_rules()
{
    const port_handle first = open_port(PHONE_PORT, line_profile::rom_line);
    check(first != NO_PORT_HANDLE, "COM4 opens");
    check(open_port(PHONE_PORT, line_profile::rom_line) == NO_PORT_HANDLE,
          "a second open of the held port fails");
    check(!serial_is_open(first, 4), "... and lets go of the handle the entry held");
    const port_handle again = open_port(PHONE_PORT, line_profile::loader_line);
    check(again != NO_PORT_HANDLE, "so the next open gets the port");
    check(open_port("COM14", line_profile::rom_line) == NO_PORT_HANDLE,
          "a port without a device does not open");

    // Wine's driver takes 250000 baud without an error and runs at 38400.
    check(!serial_configure(again, 250000), "a speed that does not take fails the setup");
    check(serial_configure(again, 921600), "921600 takes");

    // Wine adds CPU of its own to blocking calls now and then: a bare Sleep(250) costs
    // 0.7-1.2 ms of thread CPU in about one call in ten, and a 1 s wait here costs 0.25-0.45
    // ms when Wine adds nothing and 1-5 ms in about a third of the waits. So the least of
    // five waits is the wait's own cost: a wait that spins or polls costs more every
    // time. All five are printed.
    set_reply_limit_ms(1000);
    constexpr int WAITS = 5;
    double cpu_ms[WAITS];
    bool fine_grained = false;
    for (double& cost : cpu_ms) {
        const thread_cpu_reading before = thread_cpu_now();
        const auto started = steady::now();
        const bool arrived = wait_rx_data(again);
        const double waited = seconds_since(started);
        const thread_cpu_reading after = thread_cpu_now();
        cost = before.ms >= 0 && after.ms >= 0 ? after.ms - before.ms : 1e9;
        fine_grained = before.fine_grained;
        check(!arrived && waited >= 1.0 && waited < 1.2,
              "a wait for a byte that never comes ends at the 1 s limit: " +
                  std::to_string(waited) + " s");
    }
    std::printf("cpu of a 1 s wait for a byte: %.3f, %.3f, %.3f, %.3f, %.3f ms (%s; the "
                "wineserver's share not counted)\n",
                cpu_ms[0], cpu_ms[1], cpu_ms[2], cpu_ms[3], cpu_ms[4],
                fine_grained ? "Linux thread clock" : "Windows thread ticks");
    const double least = *std::min_element(cpu_ms, cpu_ms + WAITS);
    check(least < 1.0, "a wait costs under 1 ms of CPU (least " + std::to_string(least) + " ms)");
    close_port(again);

    skip("exclusive open between processes",
         "Wine does not enforce share mode 0 on a pseudo-terminal; proven on Windows only");
    skip("output drained (cbOutQue)", "always 0 under Wine on a pseudo-terminal");
    skip("WaitCommEvent",
         "not delivered on a pseudo-terminal under Wine; the layer does not use it");
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string scenario = argc > 1 ? argv[1] : "";
    const uint16_t reply_value = argc > 2 ? static_cast<uint16_t>(std::atoi(argv[2])) : 0;
    const std::vector<std::pair<std::string, std::function<void()>>> scenarios{
        {"update", [&] { whole_update(reply_value); }},
        {"session_update", session_update},
        {"silent_rom", silent_boot_rom},
        {"silent_block", [] { broken_block(false); }},
        {"hang_up_block", [] { broken_block(true); }},
        {"wrong_identity", wrong_identity},
        {"port_rules", port_rules},
    };
    for (const auto& [name, run] : scenarios) {
        if (name != scenario)
            continue;
        if (scenario != "port_rules" && !start_engine())
            return 1;
        run();
        std::printf("%s: %s\n", scenario.c_str(), failures == 0 ? "passed" : "FAILED");
        return failures == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: update_e2e update REPLY_VALUE | session_update | silent_rom | "
                         "silent_block | hang_up_block | wrong_identity | port_rules\n");
    return 2;
}
