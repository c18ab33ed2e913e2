#include "CommandLine.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "ProgramSettings.h"
#include "download_log.h"

namespace
{

// Walks the arguments; "--name value" and "--name=value" alike.
class Arguments
{
  public:
    Arguments(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    bool next() { return ++at_ < argc_; }
    std::string current() const { return argv_[at_]; }
    bool is(const char* name) const
    {
        const std::string argument = current();
        return argument == name || argument.rfind(std::string(name) + "=", 0) == 0;
    }
    // The value of an option that takes one; false when it is missing or empty.
    bool value(std::string& out)
    {
        const std::string argument = current();
        const std::size_t equals = argument.find('=');
        if (equals != std::string::npos) {
            out = argument.substr(equals + 1);
        } else {
            if (at_ + 1 >= argc_)
                return false;
            out = argv_[++at_];
        }
        return !out.empty();
    }

  private:
    int argc_;
    const char* const* argv_;
    int at_ = 0;
};

std::vector<std::string> splitPorts(const std::string& list)
{
    std::vector<std::string> ports;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        ports.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos)
            return ports;
        start = comma + 1;
    }
}

bool missingValue(const std::string& option, std::string& error)
{
    error = option + " needs a value";
    return false;
}

enum class CommonValue { none, taken, missing };

// The options with a value that both programs take; `error` set when the value is missing.
CommonValue commonValue(Arguments& arguments, FlashOptions& options, std::string& error)
{
    const auto take = [&](const char* name, std::string& value) {
        if (arguments.value(value))
            return CommonValue::taken;
        missingValue(name, error);
        return CommonValue::missing;
    };
    if (arguments.is("--dir"))
        return take("--dir", options.dir);
    if (arguments.is("--record"))
        return take("--record", options.record);
    return CommonValue::none;
}

// The words both programs take alike; false for any other.
bool commonWord(const std::string& argument, FlashOptions& options)
{
    if (argument == "--json")
        options.json = true;
    else if (argument == "--help" || argument == "-h")
        options.action = FlashOptions::Action::help;
    else if (argument == "--version")
        options.action = FlashOptions::Action::version;
    else
        return false;
    return true;
}

bool asksForHelpOrVersion(const FlashOptions& options)
{
    return options.action == FlashOptions::Action::help ||
           options.action == FlashOptions::Action::version;
}

bool hasEmptyPort(const std::vector<std::string>& ports)
{
    for (const std::string& port : ports)
        if (port.empty())
            return true;
    return false;
}

// Two names of one device (a link and its target, say) are one port as well.
std::string deviceOf(const std::string& port)
{
    std::error_code failure;
    const std::filesystem::path device = std::filesystem::canonical(port, failure);
    return failure ? port : device.string();
}

// Two updates on one port would fight over the phone: the second name is refused.
bool namesPortTwice(const std::vector<std::string>& ports, std::string& error)
{
    for (std::size_t i = 0; i < ports.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (ports[i] == ports[j] || deviceOf(ports[i]) == deviceOf(ports[j])) {
                error = "a port is named twice: " + ports[j] +
                        (ports[i] == ports[j] ? std::string() : " and " + ports[i]);
                return true;
            }
    return false;
}

} // namespace

bool parseFlashCommandLine(int argc, const char* const* argv, FlashOptions& options,
                           std::string& error)
{
    options = FlashOptions{};
    Arguments arguments(argc, argv);
    bool listPorts = false;
    while (arguments.next()) {
        const std::string argument = arguments.current();
        if (arguments.is("--port")) {
            if (!arguments.value(options.port))
                return missingValue("--port", error);
        } else if (arguments.is("--ports")) {
            std::string list;
            if (!arguments.value(list))
                return missingValue("--ports", error);
            options.ports = splitPorts(list);
            if (hasEmptyPort(options.ports)) {
                error = "--ports names an empty port: " + list;
                return false;
            }
            if (namesPortTwice(options.ports, error))
                return false;
        } else if (const CommonValue common = commonValue(arguments, options, error);
                   common != CommonValue::none) {
            if (common == CommonValue::missing)
                return false;
        } else if (arguments.is("--trace")) {
            if (!arguments.value(options.trace))
                return missingValue("--trace", error);
        } else if (commonWord(argument, options)) {
            if (asksForHelpOrVersion(options))
                return true;
        } else if (argument == "--quiet") {
            options.quiet = true;
        } else if (argument == "--wait") {
            options.wait = true;
        } else if (argument == "--list-ports") {
            listPorts = true;
        } else {
            error = "unknown argument: " + argument;
            return false;
        }
    }
    if (!options.trace.empty() && !options.ports.empty()) {
        error = "--trace traces one phone: name it with --port";
        return false;
    }
    if (listPorts && (!options.port.empty() || !options.ports.empty())) {
        error = "--list-ports takes no port";
        return false;
    }
    if (!options.port.empty() && !options.ports.empty()) {
        error = "--port and --ports exclude each other";
        return false;
    }
    if (listPorts)
        options.action = FlashOptions::Action::listPorts;
    else if (!options.ports.empty())
        options.action = FlashOptions::Action::station;
    return true;
}

bool parseStationCommandLine(int argc, const char* const* argv, FlashOptions& options,
                             std::string& error)
{
    options = FlashOptions{};
    options.action = FlashOptions::Action::station;
    Arguments arguments(argc, argv);
    while (arguments.next()) {
        const std::string argument = arguments.current();
        if (const CommonValue common = commonValue(arguments, options, error);
            common != CommonValue::none) {
            if (common == CommonValue::missing)
                return false;
        } else if (commonWord(argument, options)) {
            if (asksForHelpOrVersion(options))
                return true;
        } else if (argument == "--continuous") {
            options.continuous = true;
        } else if (argument.rfind("-", 0) == 0) {
            error = "unknown option: " + argument;
            return false;
        } else {
            options.ports.push_back(argument);
        }
    }
    if (options.ports.empty()) {
        error = "name at least one port";
        return false;
    }
    return !namesPortTwice(options.ports, error);
}

const char* flashUsage()
{
    // The files are named as the program finds them.
    static const std::string usage =
        std::string() +
        "Usage: q7n4-flash [--port PORT] [--dir DIR] [--json] [--quiet] [--wait]\n"
        "                  [--record FILE] [--trace FILE]\n"
        "       q7n4-flash --list-ports [--json]\n"
        "       q7n4-flash --ports PORT,PORT,... [--dir DIR] [--json] [--record FILE]\n"
        "       q7n4-flash --help | --version\n"
        "\n"
        "Updates the firmware of a Tolvek Q7N4 phone on a serial port: start it, then\n"
        "switch the phone on.\n"
        "\n"
        "  --port PORT   COMn (./COMn in DIR when it exists, else /dev/ttyS<n-1>) or a\n"
        "                device path such as /dev/ttyUSB0; without it, the one phone\n"
        "                cable (067b:2303) attached\n"
        "  --dir DIR     the folder with " +
        FirmwareFile + " and " + bootLoaderFile() +
        ",\n"
        "                where " +
        DOWNLOAD_LOG_FILE +
        " is written (default: the current folder)\n"
        "  --json        one JSON object per line: stages, blocks, identity, outcome\n"
        "  --quiet       only the outcome\n"
        "  --wait        wait for the cable to appear, then for the phone, without the\n"
        "                30 s limit (until Ctrl-C)\n"
        "  --record FILE append a line for the attempt: CSV, or JSON lines when FILE\n"
        "                ends in .jsonl or .json\n"
        "  --trace FILE  write a trace of the wire (at most 4 MiB) to send to whoever\n"
        "                helps you when an update fails\n"
        "  --list-ports  the serial ports present, the phone's cable marked\n"
        "  --ports LIST  update several phones at once, one process per port\n"
        "\n"
        "Exit status: 0 updated, 2 bad command line, 3 firmware file or " +
        bootLoaderFile() +
        "\n"
        "missing or wrong, 4 no answer from the phone, 5 port cannot be opened or connect\n"
        "failed, 6 wrong region, 7 wrong version, 8 download failed, 9 cancelled (Ctrl-C,\n"
        "SIGTERM, SIGHUP), 10 updated but its line could not be written to " +
        DOWNLOAD_LOG_FILE + ".\n";
    return usage.c_str();
}

const char* stationUsage()
{
    return "Usage: q7n4-station [--dir DIR] [--json] [--continuous] [--record FILE] PORT...\n"
           "       q7n4-station --help | --version\n"
           "\n"
           "Updates one phone per port at once, one q7n4-flash process each, shows a line\n"
           "per phone and then a summary. Exit status 0 only when every phone was updated,\n"
           "1 when any was not, 2 on a bad command line.\n"
           "\n"
           "  --continuous  phone after phone on each port, with no key pressed, until\n"
           "                Ctrl-C: each port waits for the next phone, updates it and\n"
           "                counts it\n"
           "  --record FILE append a line per attempt: CSV, or JSON lines when FILE ends\n"
           "                in .jsonl or .json\n";
}
