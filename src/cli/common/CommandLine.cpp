#include "CommandLine.h"

#include <filesystem>
#include <string>
#include <system_error>

#include <CLI/CLI.hpp>

#include "PortName.h"

namespace
{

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

// Each port in the one form its name has ("com14" is COM14); false with `error` set for
// a name that can be no port, before any flasher is started for it.
bool namesKnownPorts(std::vector<std::string>& ports, std::string& error)
{
    for (std::string& port : ports) {
        const std::string named = portNamed(port);
        if (named.empty()) {
            error = portNameRefusal(port);
            return false;
        }
        port = named;
    }
    return true;
}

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

// The parser both programs share: "--name value" and "--name=value" alike, the last of a
// repeated option counts, and the help is our own (usage texts in CliText).
struct Parser {
    CLI::App app;
    bool help = false, version = false;

    Parser()
    {
        app.set_help_flag();
        app.allow_windows_style_options(false);
        app.add_flag("-h,--help", help);
        app.add_flag("--version", version);
    }

    // An option that takes one value, which must not be empty.
    void value(const char* name, std::string& into)
    {
        app.add_option(name, into)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
            ->check(CLI::Validator(
                [name](const std::string& given) {
                    return given.empty() ? std::string(name) + " needs a value" : std::string();
                },
                "", "not empty"));
    }
    void flag(const char* name, bool& into)
    {
        app.add_flag(name, into)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }

    // False with `error` set when the line is not understood; a line that asks for help
    // or the version is understood whatever else it holds.
    bool parse(int argc, const char* const* argv, FlashOptions& options, std::string& error)
    {
        try {
            app.parse(argc, argv);
        } catch (const CLI::ParseError& failure) {
            if (!help && !version) {
                error = failure.what();
                return false;
            }
        }
        if (help)
            options.action = FlashOptions::Action::help;
        else if (version)
            options.action = FlashOptions::Action::version;
        return true;
    }
};

void commonOptions(Parser& parser, FlashOptions& options)
{
    parser.value("--dir", options.dir);
    parser.value("--record", options.record);
    parser.flag("--json", options.json);
}

// The station's and the bench's PORT words: no option among them, each a port's name (made
// the one the system uses), each port once.
bool portsWellNamed(std::vector<std::string>& ports, std::string& error)
{
    for (const std::string& port : ports)
        if (port.rfind('-', 0) == 0) {
            error = "unknown option: " + port;
            return false;
        }
    return namesKnownPorts(ports, error) && !namesPortTwice(ports, error);
}

bool asksForHelpOrVersion(const FlashOptions& options)
{
    return options.action == FlashOptions::Action::help ||
           options.action == FlashOptions::Action::version;
}

} // namespace

bool parseFlashCommandLine(int argc, const char* const* argv, FlashOptions& options,
                           std::string& error)
{
    options = FlashOptions{};
    Parser parser;
    std::string portList;
    bool listPorts = false;
    parser.value("--port", options.port);
    parser.value("--ports", portList);
    parser.value("--trace", options.trace);
    commonOptions(parser, options);
    parser.flag("--quiet", options.quiet);
    parser.flag("--wait", options.wait);
    parser.flag("--list-ports", listPorts);
    if (!parser.parse(argc, argv, options, error))
        return false;
    if (asksForHelpOrVersion(options))
        return true;
    if (!portList.empty()) {
        options.ports = splitPorts(portList);
        for (const std::string& port : options.ports)
            if (port.empty()) {
                error = "--ports names an empty port: " + portList;
                return false;
            }
        if (!namesKnownPorts(options.ports, error) || namesPortTwice(options.ports, error))
            return false;
    }
    if (!options.port.empty()) {
        const std::string named = portNamed(options.port);
        if (named.empty()) {
            error = portNameRefusal(options.port);
            return false;
        }
        options.port = named;
    }
    if (!options.trace.empty() && !options.ports.empty()) {
        error = "--trace traces one phone: name it with --port";
        return false;
    }
    // Each port's flasher tries one phone; waiting for phone after phone is the station's.
    if (options.wait && !options.ports.empty()) {
        error = "--wait waits for one phone: name it with --port, or for phone after phone on "
                "many ports run q7n4-station --continuous";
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
    Parser parser;
    commonOptions(parser, options);
    parser.flag("--continuous", options.continuous);
    parser.app.add_option("PORT", options.ports);
    if (!parser.parse(argc, argv, options, error))
        return false;
    if (asksForHelpOrVersion(options))
        return true;
    options.action = FlashOptions::Action::station;
    if (options.ports.empty()) {
        error = "name at least one port";
        return false;
    }
    return portsWellNamed(options.ports, error);
}

bool parseBenchCommandLine(int argc, const char* const* argv, FlashOptions& options,
                           std::string& error)
{
    options = FlashOptions{};
    Parser parser;
    parser.value("--dir", options.dir);
    parser.value("--record", options.record);
    parser.flag("--start", options.start);
    parser.app.add_option("PORT", options.ports);
    if (!parser.parse(argc, argv, options, error))
        return false;
    if (asksForHelpOrVersion(options))
        return true;
    options.action = FlashOptions::Action::station;
    options.continuous = true;
    return portsWellNamed(options.ports, error);
}
