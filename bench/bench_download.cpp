// Figures for the block download over a pseudo-terminal, printed, not judged by a test:
//
// (a) the whole code area (251 blocks, 62.75 MiB, every block data) against the phone
//     emulator at full pty speed, beside a minimal stop-and-wait loop over a pty in the
//     same run (1024-byte pieces, each released by one byte): the download should reach
//     at least 70% of the loop's MiB/s. A minimal host against the emulator shows what the
//     emulator itself takes in (it should not be the bottleneck: well over 50 MiB/s).
// (b) a few MiB against the emulator paced at 921600 baud: the wall time should be within
//     2% of the time the bytes need on the wire (10 bits per byte), and the host's CPU
//     time (the downloading thread) under 5% of the wall time.
// (c) a few MiB paced at 921600 baud behind a cable that delivers every reply 0, 1, 4 and
//     16 ms late: the download's rate beside the stop-and-wait bound (a piece's wire time
//     over that plus the latency), and the host's own turnaround per piece (release byte
//     read to piece written, timed at the port): median under 0.1 ms, p99 under 1 ms.
//
// Usage: bench_download [runs of (a) and (b) (3), 0 skips both] [paced MiB (2), 0 skips (b)]
//                       [MiB per latency (2), 0 skips (c)]

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "connect.h"
#include "download.h"
#include "download_run.h"
#include "host_turnaround.h"
#include "image.h"
#include "link.h"
#include "minimal_ends.h"
#include "phone_emulator.h"
#include "result_codes.h"

using namespace bench;

namespace
{

constexpr const char* PORT = "COM3";
constexpr double MIB = 1024.0 * 1024.0;
constexpr int CODE_AREA_BLOCKS = 251;
constexpr int PACED_BAUD = 921600;

// Pseudo-random bytes, never a blank block.
void fill_data(uint8_t* bytes, std::size_t size, uint64_t seed)
{
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(bytes + at, &state, 8);
    }
}

void prepare_image(int data_blocks)
{
    image_init();
    image_set_mode(DL_DOWNLOAD_CODE);
    for (uint32_t i = 0; i < code_block_count; ++i) {
        code_block& block = code_blocks[i];
        block.enabled = static_cast<int>(i) < data_blocks ? 1 : 0;
        if (block.enabled != 0)
            fill_data(normal_code + block.offset, block.size, i + 1);
    }
    for (uint32_t i = 0; i < boot_code_length; ++i)
        boot_code[i] = static_cast<uint8_t>(i * 13 + 5);
    boot_code_clean = true;
}

// Connect and identity (not timed), then the timed download of the enabled blocks.
using host_download = int32_t (*)();

download_run run_download(const std::string& directory, int pace_baud, int latency_ms = 0,
                          host_download download = download_image)
{
    download_run run;
    emulator_config config;
    config.directory = directory;
    config.port_name = PORT;
    config.pace_baud = pace_baud;
    config.reply_latency_ms = latency_ms;
    phone_emulator phone(config);
    if (!phone.start()) {
        std::fprintf(stderr, "emulator: %s\n", phone.error().c_str());
        return run;
    }
    if (const int32_t result = connect_phone(PORT); result != RESULT_OK) {
        std::fprintf(stderr, "connect gave %d\n", result);
        return run;
    }
    uint8_t identity[300] = {};
    read_phone_identity(identity);

    const auto started = std::chrono::steady_clock::now();
    const double cpu_started = thread_cpu_seconds();
    const double process_cpu_started = process_cpu_seconds();
    const double steal_started = steal_seconds();
    watch_turnaround(loader_handle.load());
    const int32_t result = download();
    run.turnarounds_ns = stop_watching_turnaround();
    run.cpu_seconds = thread_cpu_seconds() - cpu_started;
    run.far_end_cpu_seconds = process_cpu_seconds() - process_cpu_started - run.cpu_seconds;
    run.seconds = seconds_since(started);
    run.steal_seconds = steal_seconds() - steal_started;
    close_connection();
    phone.wait_until_done(std::chrono::seconds(10));
    const emulator_report report = phone.report();
    phone.stop();
    run.piece_periods_us = report.piece_periods_us;
    run.late_replies_us = report.late_replies_us;

    uint64_t blocks = 0;
    for (uint32_t i = 0; i < code_block_count; ++i)
        if (code_blocks[i].enabled != 0)
            ++blocks;
    const uint64_t data = report.data_pieces * PIECE;
    run.host_bytes = 1 + blocks * 9 + data + 12;
    run.phone_bytes = 1 + blocks * 3 + report.data_pieces + 3 + 3;
    run.ok = result == RESULT_OK && report.checksum_ok && report.violations.empty();
    if (!run.ok)
        std::fprintf(stderr, "download gave %d, checksum %s, %zu violations\n", result,
                     report.checksum_ok ? "ok" : "bad", report.violations.size());
    return run;
}

// Where a paced run's time went, piece by piece: the typical piece, and the pieces that
// stalled (on a virtual machine a thread that waits may wake tens of ms late).
void print_piece_periods(const download_run& run, double wire_seconds)
{
    std::vector<uint32_t> periods = run.piece_periods_us;
    if (periods.empty())
        return;
    std::sort(periods.begin(), periods.end());
    const double piece_wire_us = (PIECE + 1) * 10 * 1e6 / PACED_BAUD; // the piece and its release
    const auto at = [&](double share) {
        return static_cast<double>(periods[static_cast<std::size_t>(share * (periods.size() - 1))]);
    };
    const double typical = at(0.5);
    std::size_t stalled = 0;
    double stalled_excess_us = 0;
    for (uint32_t period : periods)
        if (period > 2 * piece_wire_us) {
            ++stalled;
            stalled_excess_us += period - typical;
        }
    const double without_stalls = run.seconds - stalled_excess_us * 1e-6;
    std::printf("      %zu pieces: period median %.0f us (wire %.0f us, %+.2f%%), p90 %+.2f%%, p99 "
                "%+.2f%%; %zu stalled past twice the wire time, %.3f s in all; wall without "
                "them %+.2f%%; the phone's replies late by %.1f ms in all; steal %.2f s\n",
                periods.size(), typical, piece_wire_us, 100 * (typical / piece_wire_us - 1),
                100 * (at(0.9) / piece_wire_us - 1), 100 * (at(0.99) / piece_wire_us - 1), stalled,
                stalled_excess_us * 1e-6, 100 * (without_stalls / wire_seconds - 1),
                static_cast<double>(run.late_replies_us) / 1000, run.steal_seconds);
}

// The least time the timed part of the exchange can take paced at PACED_BAUD behind a
// cable of `latency_ms`: every message of the host crosses the wire, and the phone's
// reply to it comes the latency later (the phone's own bytes are left out: one each).
double exchange_floor_seconds(int data_blocks, int latency_ms)
{
    uint64_t messages = 1; // the download request 0x00
    uint64_t bytes = 1;
    const uint64_t pieces_per_block = code_blocks[0].size / PIECE;
    messages += uint64_t(data_blocks) * (3 + pieces_per_block);
    bytes += uint64_t(data_blocks) * (4 + 4 + 1 + pieces_per_block * PIECE);
    messages += 3; // the end marker's two words and the checksum
    bytes += 12;
    return static_cast<double>(bytes) * 10 / PACED_BAUD +
           static_cast<double>(messages) * latency_ms * 1e-3;
}

// "median 0.031 ms, p99 0.052 ms, max 0.4 ms (2048 pieces)"
std::string turnaround_text(std::vector<uint32_t> samples_ns)
{
    if (samples_ns.empty())
        return "no pieces seen";
    std::sort(samples_ns.begin(), samples_ns.end());
    const auto at = [&](double share) {
        return samples_ns[static_cast<std::size_t>(share * (samples_ns.size() - 1))] * 1e-6;
    };
    char text[160];
    std::snprintf(text, sizeof text, "median %.3f ms, p99 %.3f ms, max %.3f ms (%zu pieces)",
                  at(0.5), at(0.99), samples_ns.back() * 1e-6, samples_ns.size());
    return text;
}

// How much longer than its wire time and the latency a piece took, from one release to the
// next as the phone saw it (the host's turnaround, both wake-ups through the pty and the
// phone's own lateness): "median 0.120 ms, p99 0.800 ms".
std::string piece_gap_text(const std::vector<uint32_t>& periods_us, int latency_ms)
{
    if (periods_us.empty())
        return "no pieces seen";
    const double piece_us = (PIECE + 1) * 10 * 1e6 / PACED_BAUD + latency_ms * 1e3;
    std::vector<double> gaps;
    for (uint32_t period : periods_us)
        gaps.push_back(period - piece_us);
    std::sort(gaps.begin(), gaps.end());
    char text[96];
    std::snprintf(text, sizeof text, "median %.3f ms, p99 %.3f ms", gaps[gaps.size() / 2] * 1e-3,
                  gaps[static_cast<std::size_t>(0.99 * (gaps.size() - 1))] * 1e-3);
    return text;
}

// (c) the rate behind a cable beside the stop-and-wait bound, and the host's turnaround.
void report_cable_latencies(const std::string& directory, int mib)
{
    const int blocks = mib * 4;
    prepare_image(blocks);
    prepare_minimal_host_checksum();
    const double data_bytes = static_cast<double>(blocks) * code_blocks[0].size;
    const double line_rate = PACED_BAUD / 10.0; // bytes a second
    const double piece_wire_ms = PIECE * 10 * 1e3 / PACED_BAUD;
    std::printf("(c) paced at %d baud behind a cable: %d blocks, %d MiB of data per latency, one "
                "run each, the minimal host as well (load average %s)\n",
                PACED_BAUD, blocks, mib, load_average().c_str());
    std::printf("    rates as %% of the line's %.0f bytes/s; bound = piece wire time (%.2f ms) / "
                "(that + latency); floor = every message's wire time + the latency on each reply\n",
                line_rate, piece_wire_ms);
    for (const int latency : {0, 1, 4, 16}) {
        const double bound = piece_wire_ms / (piece_wire_ms + latency);
        const double floor_seconds = exchange_floor_seconds(blocks, latency);
        std::printf("    latency %2d ms: bound %.1f%%, floor %.3f s = %.1f%%\n", latency,
                    100 * bound, floor_seconds, 100 * data_bytes / floor_seconds / line_rate);
        const auto line = [&](const char* what, const download_run& run) {
            std::printf("      %-13s %.3f s = %5.1f KiB/s = %.1f%% of the line, %.1f%% of the "
                        "bound, %+.2f%% over the floor\n"
                        "        host turnaround %s; a piece beyond wire and latency %s; phone "
                        "late by %.1f ms in all%s\n",
                        what, run.seconds, data_bytes / run.seconds / 1024,
                        100 * data_bytes / run.seconds / line_rate,
                        100 * data_bytes / run.seconds / line_rate / bound,
                        100 * (run.seconds / floor_seconds - 1),
                        turnaround_text(run.turnarounds_ns).c_str(),
                        piece_gap_text(run.piece_periods_us, latency).c_str(),
                        static_cast<double>(run.late_replies_us) / 1000,
                        run.ok ? "" : "  [RUN FAILED]");
        };
        line("download:", run_download(directory, PACED_BAUD, latency));
        line("minimal host:", run_download(directory, PACED_BAUD, latency, minimal_host_download));
    }
}

double best(const std::vector<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// (a) the code area at full pty speed, and the minimal loop on the same bytes.
void report_code_area(const std::string& directory, int runs)
{
    prepare_image(CODE_AREA_BLOCKS);
    prepare_minimal_host_checksum();
    const std::size_t pieces = static_cast<std::size_t>(CODE_AREA_BLOCKS) * 256;
    const double area_mib = static_cast<double>(pieces * PIECE) / MIB;
    std::printf("(a) code area: %d blocks, %.2f MiB of data, %d runs each\n", CODE_AREA_BLOCKS,
                area_mib, runs);
    std::vector<double> ours, ours_minimal, emulator_alone, emulator_cpu_rate, loop_cpu_rate, loop;
    bool all_ok = true;
    const auto line = [&](const char* what, const download_run& run) {
        std::printf("      %-26s %6.2f s = %5.1f MiB/s; CPU host thread %.2f s, far end %.2f s\n",
                    what, run.seconds, area_mib / run.seconds, run.cpu_seconds,
                    run.far_end_cpu_seconds);
        return area_mib / run.seconds;
    };
    for (int r = 0; r < runs; ++r) {
        std::printf("    run %d (load average %s)\n", r + 1, load_average().c_str());
        const download_run run = run_download(directory, 0);
        const download_run minimal = run_download_minimal_phone(PORT, 3);
        const download_run least = run_download(directory, 0, 0, minimal_host_download);
        const download_run bare = minimal_loop(normal_code, pieces);
        all_ok = all_ok && run.ok && minimal.ok && least.ok && bare.ok;
        ours.push_back(line("download, emulator:", run));
        ours_minimal.push_back(line("download, minimal phone:", minimal));
        emulator_alone.push_back(line("minimal host, emulator:", least));
        emulator_cpu_rate.push_back(area_mib / least.far_end_cpu_seconds);
        loop_cpu_rate.push_back(area_mib / bare.far_end_cpu_seconds);
        loop.push_back(line("minimal loop:", bare));
    }
    std::printf(
        "    median: download against the emulator %.1f MiB/s = %.0f%% of the minimal loop's "
        "%.1f MiB/s (goal >= 70%%)%s\n",
        median(ours), 100 * median(ours) / median(loop), median(loop),
        all_ok ? "" : "  [A RUN FAILED]");
    std::printf("    median: download against a minimal phone %.1f MiB/s = %.0f%% of the loop\n",
                median(ours_minimal), 100 * median(ours_minimal) / median(loop));
    std::printf("    median: the emulator under a minimal host %.1f MiB/s = %.0f%% of the loop "
                "(goal well over 50 MiB/s); the emulator's thread needs 1 CPU second per %.0f MiB, "
                "the loop's far end per %.0f MiB\n",
                median(emulator_alone), 100 * median(emulator_alone) / median(loop),
                median(emulator_cpu_rate), median(loop_cpu_rate));
    // On a shared machine the fastest run shows best what the code can do.
    std::printf("    best: emulator %.1f, minimal phone %.1f, emulator under a minimal host %.1f, "
                "minimal loop %.1f MiB/s; emulator %.0f%%, minimal phone %.0f%% of the loop\n",
                best(ours), best(ours_minimal), best(emulator_alone), best(loop),
                100 * best(ours) / best(loop), 100 * best(ours_minimal) / best(loop));
}

// (b) paced at 921600 baud, and a minimal host against the same paced emulator.
void report_paced(const std::string& directory, int runs, int paced_mib)
{
    const int blocks = paced_mib * 4;
    prepare_image(blocks);
    prepare_minimal_host_checksum();
    std::printf("(b) paced at %d baud: %d blocks, %d MiB of data (load average %s)\n", PACED_BAUD,
                blocks, paced_mib, load_average().c_str());
    const auto paced_line = [&](const char* what, const download_run& run) {
        const double wire = static_cast<double>(run.host_bytes) * 10 / PACED_BAUD;
        const double both = static_cast<double>(run.host_bytes + run.phone_bytes) * 10 / PACED_BAUD;
        std::printf("    %-15s wall %.3f s; wire time host to phone %.3f s (wall %+.2f%%), both "
                    "directions %.3f s (wall %+.2f%%); host thread CPU %.3f s = %.2f%% of wall%s\n",
                    what, run.seconds, wire, 100 * (run.seconds / wire - 1), both,
                    100 * (run.seconds / both - 1), run.cpu_seconds,
                    100 * run.cpu_seconds / run.seconds, run.ok ? "" : "  [RUN FAILED]");
        print_piece_periods(run, wire);
        return 100 * (run.seconds / wire - 1);
    };
    print_machine_gaps(5);
    std::vector<double> ours_over, minimal_over;
    for (int r = 0; r < runs; ++r) {
        std::printf("    run %d (load average %s)\n", r + 1, load_average().c_str());
        ours_over.push_back(paced_line("download:", run_download(directory, PACED_BAUD)));
        minimal_over.push_back(paced_line(
            "minimal host:", run_download(directory, PACED_BAUD, 0, minimal_host_download)));
    }
    std::printf("    median: download wall %+.2f%% over the wire time, minimal host %+.2f%% "
                "(goals for the download: within 2%% of the wire time, CPU under 5%%)\n",
                median(ours_over), median(minimal_over));
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(0, std::atoi(argv[1])) : 3;
    const int paced_mib = argc > 2 ? std::max(0, std::atoi(argv[2])) : 2;
    const int latency_mib = argc > 3 ? std::max(0, std::atoi(argv[3])) : 2;

    char directory[] = "/tmp/q7n4-bench-download-XXXXXX";
    if (mkdtemp(directory) == nullptr || chdir(directory) != 0)
        return 1;
    set_log_clock(nullptr);

    if (runs > 0)
        report_code_area(directory, runs);
    if (runs > 0 && paced_mib > 0)
        report_paced(directory, runs, paced_mib);
    if (latency_mib > 0)
        report_cable_latencies(directory, latency_mib);

    if (chdir("/") == 0) {
        const std::string command = std::string("rm -rf '") + directory + "'";
        if (std::system(command.c_str()) != 0)
            return 1;
    }
    return 0;
}
