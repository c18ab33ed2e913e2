// phone_emulator: the Q7N4 phone on a pseudo-terminal, for the demo and process-level
// tests. Prints one line per event, then a summary.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_options.h"
#include "phone_emulator.h"

namespace
{

// Serialises lines written by the on_event callback and by main so they never interleave.
std::mutex output_mutex;

// Flushes after every line so that a process reading a pipe sees each event as it happens.
void print_line(const std::string& line)
{
    std::lock_guard<std::mutex> lock(output_mutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string summary_of(const emulator_report& report)
{
    std::ostringstream text;
    text << "summary: probes " << report.probes_seen << " (" << report.probes_answered
         << " answered), uploads " << report.uploads_seen
         << (report.uploads_seen > 0
                 ? (report.upload_xor_ok ? " (check byte ok)" : " (check byte bad)")
                 : "")
         << (report.sync_done ? ", sync done" : ", no sync")
         << (report.identity_sent ? ", identity sent" : ", no identity") << ", blocks "
         << report.blocks.size() << " (" << report.data_pieces << " pieces)"
         << (report.checksum_seen ? (report.checksum_ok ? ", checksum ok" : ", checksum bad")
                                  : ", no checksum")
         << (report.final_reply_sent ? ", final reply sent" : ", no final reply") << ", attempts "
         << report.attempts_completed << ", violations " << report.violations.size();
    return text.str();
}

// Returns the stream state after the write, so a failed open or a short write reports false.
bool write_flash(const std::string& file, const uint8_t* flash, size_t bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(flash), static_cast<std::streamsize>(bytes));
    return static_cast<bool>(out);
}

// "flash equals image", or where the two part.
bool compare_flash(const std::string& file, const uint8_t* flash)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        print_line("compare: cannot read " + file);
        return false;
    }
    // Reads the whole image. An image shorter than the flash is compared only over its own length.
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() > phone_flash_size) {
        print_line("compare: the image is larger than the flash");
        return false;
    }
    for (size_t offset = 0; offset < image.size(); ++offset) {
        if (static_cast<uint8_t>(image[offset]) != flash[offset]) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "flash differs from image at offset 0x%zX (address 0x%08zX): "
                          "flash 0x%02X, image 0x%02X",
                          offset, size_t(phone_flash_base) + offset, flash[offset],
                          static_cast<uint8_t>(image[offset]));
            print_line(line);
            return false;
        }
    }
    print_line("flash equals image (" + std::to_string(image.size()) + " bytes)");
    return true;
}

} // namespace

// Exits with 2 when the command line or the start fails, 1 for a bad outcome, and 0 for a good
// one.
int main(int argc, char** argv)
{
    cli_options options;
    std::string error;
    if (!parse_cli(argc, argv, options, error)) {
        std::fprintf(stderr, "phone_emulator: %s\n%s", error.c_str(), cli_usage);
        return 2;
    }
    if (options.help) {
        std::fputs(cli_usage, stdout);
        return 0;
    }

    // The signals are taken by one thread with sigwait(); every other thread blocks them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1); // our own wake-up of the signal thread at the end
    // Blocked before the phone starts, so any thread created afterwards inherits the mask and only
    // sigwait receives these signals.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Set before the phone is constructed from this config.
    options.config.on_event = print_line;
    const bool loop = options.config.loop;
    phone_emulator phone(options.config);
    if (!phone.start()) {
        std::fprintf(stderr, "phone_emulator: %s\n", phone.error().c_str());
        return 2;
    }
    print_line("phone on " + phone.link_path());
    // Written only after start() has made the link, so a test can wait for this file to appear.
    if (!options.ready_file.empty()) {
        std::ofstream ready(options.ready_file, std::ios::trunc);
        ready << phone.link_path() << '\n';
    }

    std::atomic<bool> signalled{false};
    // SIGUSR1 is main's own wake-up call. Only SIGINT or SIGTERM mark the run as signalled, and
    // either way the phone is asked to stop.
    std::thread signal_thread([&] {
        int received = 0;
        sigwait(&signals, &received);
        if (received != SIGUSR1)
            signalled = true;
        phone.request_stop();
    });

    // One attempt, until the host has let go of the port (or the cable was pulled; behind
    // an adapter, which never lets go, the attempt's end is enough); with --loop, until a
    // signal.
    const bool adapter = options.config.behind_adapter;
    // Ends when the phone stops running. Without --loop, it also ends after one completed attempt
    // once the host has closed the port or hung up; behind an adapter, the completed attempt is
    // enough.
    const auto finished = [loop, adapter](const emulator_report& report) {
        return !report.running || (!loop && report.attempts_completed >= 1 &&
                                   (adapter || !report.host_open || report.hung_up));
    };
    // The one-hour timeout only bounds each wait; the loop keeps waiting until the predicate
    // holds.
    while (!phone.wait_until(finished, std::chrono::hours(1))) {
    }
    phone.stop();
    // If a real signal already woke the thread, it has returned; otherwise SIGUSR1 releases its
    // sigwait so that join can return.
    if (!signalled)
        pthread_kill(signal_thread.native_handle(), SIGUSR1);
    signal_thread.join();

    const emulator_report report = phone.report();
    print_line(summary_of(report));
    for (const std::string& outcome : report.outcomes)
        print_line("outcome: " + outcome);
    for (const std::string& violation : report.violations)
        print_line("violation: " + violation);

    // The last outcome must start with "final reply sent"; rfind from position 0 is a prefix test.
    bool good = report.final_reply_sent && report.checksum_ok && report.violations.empty() &&
                !report.outcomes.empty() &&
                report.outcomes.back().rfind("final reply sent", 0) == 0;
    if (!options.flash_out.empty() &&
        !write_flash(options.flash_out, phone.flash(), options.flash_bytes)) {
        print_line("cannot write " + options.flash_out);
        good = false;
    }
    if (!options.compare.empty() && !compare_flash(options.compare, phone.flash()))
        good = false;
    return good ? 0 : 1;
}
