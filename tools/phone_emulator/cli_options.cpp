/*
 * Turns the phone_emulator command line into a cli_options record. The two flag options set
 * booleans, and every other option takes the next argument as its value. Numbers go through
 * parse_count with a range for each option, while --identity-pieces and --fault are split by their
 * own parsers. Parsing stops at the first problem and leaves a message in `error`. --help returns
 * at once, leaving the rest of the arguments unread.
 */
#include "cli_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Printed to stderr after a parse error, or alone to stdout for --help.
const char* const cli_usage =
    "usage: phone_emulator --dir DIR [--port COM4] [--identity TEXT] [--reply-value N]\n"
    "         [--silent-probes N] [--identity-pieces N,N,...] [--reply-delay MS]\n"
    "         [--reply-latency MS] [--probe-latency MS] [--min-reopen-pause MS (900)]\n"
    "         [--pace-baud N|line] [--fault KIND@STEP[,block=K][,position=P][,value=V]"
    "[,count=N][,attempt=A] ...]\n"
    "         [--loop] [--adapter] [--flash-out FILE [--flash-bytes N]] [--compare FILE]"
    " [--ready-file FILE]\n"
    "The phone's side of the serial link on a pseudo-terminal linked as DIR/COMn.\n"
    "KIND: silence wrong_byte wrong_byte_then_silence hang_up\n"
    "STEP: probe upload upload_ack sync identity_ready identity download_ready\n"
    "      block_address block_size block_status block_piece checksum final_reply\n"
    "--adapter: the port's slave is held by a USB-serial adapter (QEMU usb-serial): the\n"
    "switch to 921600 baud is the reopen, the final reply the end of the attempt.\n"
    "Ends after one attempt (once the host has closed the port), or on SIGINT/SIGTERM;\n"
    "exit status 0 when the last attempt ended with its final reply, a good checksum,\n"
    "no violation and (with --compare) a flash equal to the image.\n";

namespace
{

// strtoll with base 0 takes decimal, 0x hex or leading-0 octal. It fails on empty text, trailing
// characters, overflow (errno set) or a value outside [low, high]. For example, "0x1FFFF" for
// --reply-value parses to 131071, which is above 0xFFFF, so it is rejected.
bool parse_count(const char* text, long long low, long long high, long long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 0);
    return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

// Splits comma-separated sizes, each in 1..phone_identity_size, and appends them. `pieces` is
// never cleared, so repeated --identity-pieces options add up. For example, "16,8" appends 16 and
// then 8, while "16,,8" fails because the empty middle field has no digits.
bool parse_pieces(const std::string& text, std::vector<size_t>& pieces)
{
    size_t start = 0;
    // Using <= rather than < means a trailing comma still yields an empty last field, which
    // parse_count rejects.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string field =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        long long value = 0;
        if (!parse_count(field.c_str(), 1, phone_identity_size, value))
            return false;
        pieces.push_back(static_cast<size_t>(value));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

} // namespace

// Only the directory is reset, so --dir must appear on this command line. Every other field keeps
// what the caller's options held unless an option overwrites it.
bool parse_cli(int argc, char** argv, cli_options& options, std::string& error)
{
    emulator_config& config = options.config;
    config.directory.clear();
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            options.help = true;
            return true;
        }
        if (option == "--loop") {
            config.loop = true;
            continue;
        }
        if (option == "--adapter") {
            config.behind_adapter = true;
            continue;
        }
        // Every option from here on needs a value, so an unknown option at the end of argv is
        // reported here as well. That is why the message covers both cases.
        if (i + 1 >= argc) {
            error = option + " needs a value (or is unknown)";
            return false;
        }
        // Consuming the value here keeps it from being read as the next option.
        const char* value = argv[++i];
        long long number = 0;
        bool ok = true;
        if (option == "--dir")
            config.directory = value;
        else if (option == "--port")
            config.port_name = value;
        else if (option == "--identity")
            config.identity = value;
        else if (option == "--reply-value") {
            // `number` is cast even when parsing failed, but the `!ok` check below then returns
            // false, so the cast value is never used.
            ok = parse_count(value, 0, 0xFFFF, number);
            config.reply_value = static_cast<uint16_t>(number);
        } else if (option == "--silent-probes") {
            ok = parse_count(value, 0, 1000000, number);
            config.silent_probes = static_cast<int>(number);
        } else if (option == "--identity-pieces") {
            ok = parse_pieces(value, config.identity_pieces);
        } else if (option == "--reply-delay") {
            ok = parse_count(value, 0, 600000, number);
            config.reply_delay_ms = static_cast<int>(number);
        } else if (option == "--reply-latency") {
            ok = parse_count(value, 0, 600000, number);
            config.reply_latency_ms = static_cast<int>(number);
        } else if (option == "--probe-latency") {
            ok = parse_count(value, 0, 600000, number);
            config.probe_latency_ms = static_cast<int>(number);
        } else if (option == "--min-reopen-pause") {
            ok = parse_count(value, 0, 600000, number);
            config.min_reopen_pause_ms = static_cast<int>(number);
        } else if (option == "--pace-baud") {
            // The word "line" is stored as -1; any other value must be a rate from 1 to 100000000.
            if (std::strcmp(value, "line") == 0)
                config.pace_baud = -1;
            else {
                ok = parse_count(value, 1, 100000000, number);
                config.pace_baud = static_cast<int>(number);
            }
        } else if (option == "--fault") {
            emulator_fault fault;
            // parse_fault fills `error` itself, so its message is returned unchanged.
            if (!parse_fault(value, fault, error))
                return false;
            config.faults.push_back(fault);
        } else if (option == "--flash-out")
            options.flash_out = value;
        else if (option == "--flash-bytes") {
            // The upper bound of phone_flash_size keeps write_flash in main from reading past the
            // flash.
            ok = parse_count(value, 0, phone_flash_size, number);
            options.flash_bytes = static_cast<size_t>(number);
        } else if (option == "--compare")
            options.compare = value;
        else if (option == "--ready-file")
            options.ready_file = value;
        else {
            error = "unknown option " + option;
            return false;
        }
        // A single message format serves every numeric option and --identity-pieces.
        if (!ok) {
            error = "bad value \"" + std::string(value) + "\" for " + option;
            return false;
        }
    }
    // Checked only after the loop, so --help never reaches this test.
    if (config.directory.empty()) {
        error = "--dir DIR is needed";
        return false;
    }
    return true;
}
