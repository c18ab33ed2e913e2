// The command-line front-end's parts that need no phone: its command lines and the JSON
// lines that the flasher writes and the station reads back, and each system's help.

#include "CliText.h"
#include "CommandLine.h"
#include "JsonText.h"
#include "Latin1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Action = FlashOptions::Action;

// One row of the table: the words after the program's name, whether the flasher's parser must
// accept them, and, for accepted rows only, the options it must leave behind.
struct FlashLine {
    std::vector<const char*> words; // after the program's name
    bool understood;
    Action action;
    std::string port, dir;
    std::vector<std::string> ports;
    bool json, quiet;
};

// Puts a program name in front of the words as argv[0], so each parser sees a full argv. `station`
// picks both that name and the parser. For example, {"--json"} becomes {"q7n4-flash", "--json"}
// with argc 2.
bool parse(const std::vector<const char*>& words, FlashOptions& options, std::string& error,
           bool station = false)
{
    std::vector<const char*> argv = {station ? "q7n4-station" : "q7n4-flash"};
    argv.insert(argv.end(), words.begin(), words.end());
    const int argc = static_cast<int>(argv.size());
    return station ? parseStationCommandLine(argc, argv.data(), options, error)
                   : parseFlashCommandLine(argc, argv.data(), options, error);
}

TEST(FlashCommandLine, EachFormIsReadOrRefused)
{
    // Accepted rows come first and show the defaults: action update, dir ".", no ports, json and
    // quiet off. The "--help" row still keeps port COM4. The refused rows cover a duplicate after
    // case folding, a bare tty name, a zero-padded COM number, a missing or empty value, an empty
    // item between commas, --port together with --ports, --wait with --ports, --list-ports with
    // --port, a bare word and an unknown option. Their expected fields are never compared.
    const FlashLine lines[] = {
        {{}, true, Action::update, "", ".", {}, false, false},
        {{"--port", "COM4", "--json"}, true, Action::update, "COM4", ".", {}, true, false},
        {{"--port=/dev/ttyUSB0", "--dir=/srv/q7n4", "--quiet"},
         true,
         Action::update,
         "/dev/ttyUSB0",
         "/srv/q7n4",
         {},
         false,
         true},
        {{"--list-ports"}, true, Action::listPorts, "", ".", {}, false, false},
        {{"--ports", "COM4,COM5,/dev/ttyUSB0"},
         true,
         Action::station,
         "",
         ".",
         {"COM4", "COM5", "/dev/ttyUSB0"},
         false,
         false},
        {{"--version"}, true, Action::version, "", ".", {}, false, false},
        {{"--port", "COM4", "--help"}, true, Action::help, "COM4", ".", {}, false, false},
        // COM names are case-blind, and the device namespace's prefix names the same port.
        {{"--port", "com14"}, true, Action::update, "COM14", ".", {}, false, false},
        {{"--ports", "Com4,\\\\.\\COM5"},
         true,
         Action::station,
         "",
         ".",
         {"COM4", "COM5"},
         false,
         false},
        {{"--ports", "com4,COM4"}, false, Action::update, "", ".", {}, false, false},
        {{"--port", "ttyUSB0"}, false, Action::update, "", ".", {}, false, false},
        {{"--port", "COM04"}, false, Action::update, "", ".", {}, false, false},
        {{"--port"}, false, Action::update, "", ".", {}, false, false},
        {{"--port", ""}, false, Action::update, "", ".", {}, false, false},
        {{"--ports", "COM4,,COM5"}, false, Action::update, "", ".", {}, false, false},
        {{"--port", "COM4", "--ports", "COM5"}, false, Action::update, "", ".", {}, false, false},
        {{"--ports", "COM4,COM5", "--wait"}, false, Action::update, "", ".", {}, false, false},
        {{"--list-ports", "--port", "COM4"}, false, Action::update, "", ".", {}, false, false},
        {{"COM4"}, false, Action::update, "", ".", {}, false, false},
        {{"--fast"}, false, Action::update, "", ".", {}, false, false},
    };
    for (const FlashLine& line : lines) {
        std::string shown;
        for (const char* word : line.words)
            shown += std::string(word) + " ";
        // The row's words, joined with spaces, label every failure from this row.
        SCOPED_TRACE(shown);
        FlashOptions options;
        std::string error;
        // A wrong accept or refuse ends the test here, because the option checks below would
        // otherwise compare options from a refused line.
        ASSERT_EQ(parse(line.words, options, error), line.understood) << error;
        if (!line.understood) {
            // Every refusal must also explain itself in `error`.
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(options.action, line.action);
        EXPECT_EQ(options.port, line.port);
        EXPECT_EQ(options.dir, line.dir);
        EXPECT_EQ(options.ports, line.ports);
        EXPECT_EQ(options.json, line.json);
        EXPECT_EQ(options.quiet, line.quiet);
    }
}

TEST(StationCommandLine, PortsAreTheWordsThatAreNoOption)
{
    FlashOptions options;
    std::string error;
    // Words that are no option become ports, in the order given, even when options come between
    // them.
    ASSERT_TRUE(parse({"--dir", "bench", "COM4", "--json", "/dev/ttyUSB1"}, options, error, true));
    EXPECT_EQ(options.action, Action::station);
    EXPECT_EQ(options.dir, "bench");
    EXPECT_TRUE(options.json);
    EXPECT_EQ(options.ports, (std::vector<std::string>{"COM4", "/dev/ttyUSB1"}));

    // `options` is reused from the call above, so only the return value is checked here. --quiet
    // is a flasher option, and the station refuses it.
    EXPECT_FALSE(parse({"--dir", "bench"}, options, error, true)) << "no port";
    EXPECT_FALSE(parse({"--quiet", "COM4"}, options, error, true)) << "unknown option";

    // One name per port, whatever its case: the rows, the records and the check for a
    // port named twice all see COM14.
    ASSERT_TRUE(parse({"com14", "Com15", "\\\\.\\com16"}, options, error, true)) << error;
    EXPECT_EQ(options.ports, (std::vector<std::string>{"COM14", "COM15", "COM16"}));
    // "com14" and "COM14" fold to the same name, so the line names one port twice.
    EXPECT_FALSE(parse({"com14", "COM14"}, options, error, true)) << "one port twice";
    // A name that can be no port is the station's own refusal, before any flasher.
    EXPECT_FALSE(parse({"COM4", "ttyUSB0"}, options, error, true));
    // The refusal's message names the word that can be no port.
    EXPECT_NE(error.find("ttyUSB0"), std::string::npos) << error;
}

// Each system's help speaks of its own ports and ways to stop a program, never of the
// other's, and names every option the program takes.
TEST(Usage, EachSystemsHelpUsesItsOwnWords)
{
    // Each program's help on each system, with the words it must contain and the words it must
    // not.
    const struct {
        const char* label;
        std::string text;
        std::vector<const char*> present, absent;
    } helps[] = {
        {"linux flash",
         flashUsage(UsageSystem::linux_like),
         {"/dev/ttyUSB0", "/dev/ttyS", "SIGHUP", "--port", "--dir", "--json", "--quiet", "--wait",
          "--record", "--trace", "--list-ports", "--ports", "--help", "--version"},
         {"Device Manager", "Ctrl-Break", ".exe"}},
        {"windows flash",
         flashUsage(UsageSystem::windows),
         {"q7n4-flash.exe", "COM4", "Device Manager", "Ctrl-Break", "--port", "--dir", "--json",
          "--quiet", "--wait", "--record", "--trace", "--list-ports", "--ports", "--help",
          "--version"},
         {"/dev", "ttyS", "ttyUSB", "./COM", "SIGHUP", "SIGTERM", "device path"}},
        {"linux station",
         stationUsage(UsageSystem::linux_like),
         {"q7n4-station", "--continuous", "--record", "--dir", "--json", "30 seconds"},
         {"Device Manager", "Ctrl-Break", ".exe"}},
        {"windows station",
         stationUsage(UsageSystem::windows),
         {"q7n4-station.exe", "COMn", "Ctrl-Break", "--continuous", "--record", "--dir", "--json",
          "30 seconds"},
         {"/dev", "ttyS", "ttyUSB", "SIGHUP", "SIGTERM"}},
    };
    for (const auto& help : helps) {
        // 79 columns at most: a console of 80 moves to the next row after its 80th.
        std::size_t start = 0;
        // Measures each line that ends in '\n'. `end - start` counts the line's characters without
        // the newline, so a line that starts at 0 with its '\n' at 79 has 79 and passes.
        for (std::size_t end; (end = help.text.find('\n', start)) != std::string::npos;
             start = end + 1)
            EXPECT_LE(end - start, 79u)
                << help.label << ": " << help.text.substr(start, end - start);
        for (const char* words : help.present)
            EXPECT_NE(help.text.find(words), std::string::npos) << help.label << ": " << words;
        for (const char* words : help.absent)
            EXPECT_EQ(help.text.find(words), std::string::npos) << help.label << ": " << words;
    }
    // The help given with no system argument must be the help for the system the tests run on.
    EXPECT_EQ(std::string(flashUsage()), flashUsage(thisSystem()));
}

// Writes text with CJK characters, quotes and a newline, a signed integer and a rounded rate, then
// reads every field back.
TEST(JsonLine, WhatIsWrittenReadsBackTheSame)
{
    // The identity holds a quote, a backslash, a control byte and two bytes above 0x7F. All of
    // them must survive the escaping.
    const uint8_t identity[] = {'Q', '7', '"', '\\', 0x01, 0xA9, 0xFF};
    JsonObject written;
    written["event"] = "outcome";
    written["text"] = "手機國別錯誤,\"請\"\n";
    written["identity"] = latin1ToUtf8(identity, sizeof identity);
    written["final_reply"] = -12;
    // 1.5004 rounded to three decimals is 1.500, so the number reads back as exactly 1.5.
    written["rate"] = threeDecimals(1.5004);
    const std::string line = jsonLine(written);
    EXPECT_EQ(line.find('\n'), std::string::npos) << "one line";
    // Position 1 is just after the opening '{'. The fields stay in the order they were set, not
    // sorted.
    EXPECT_EQ(line.find("\"event\":\"outcome\",\"text\":"), 1u) << "fields in the order set";
    JsonObject fields;
    ASSERT_TRUE(readJsonObject(line, fields)) << line;
    EXPECT_EQ(textField(fields, "event"), "outcome");
    // The text comes back byte for byte. In the identity, 0xA9 becomes C2 A9 and 0xFF becomes C3
    // BF, while the ASCII bytes stay one byte each.
    EXPECT_EQ(textField(fields, "text"), "手機國別錯誤,\"請\"\n");
    // Bytes above 0x7F are read as Latin-1 characters, so any identity stays valid UTF-8.
    EXPECT_EQ(textField(fields, "identity"), "Q7\"\\\x01\xC2\xA9\xC3\xBF");
    EXPECT_EQ(integerField(fields, "final_reply"), -12);
    EXPECT_EQ(numberField(fields, "rate"), 1.5);
    // The field readers check the type: a number read as text gives the empty string.
    EXPECT_EQ(textField(fields, "final_reply"), "") << "a number is no text";
    // A missing field gives the default passed in.
    EXPECT_EQ(integerField(fields, "missing", 7), 7);
}

TEST(JsonLine, LinesThatAreNoObjectAreRefused)
{
    JsonObject fields;
    for (const char* line :
         {"", "q7n4-flash: cannot work in x", "{", "{\"a\":}", "{\"a\":\"b\"", "{\"a\":\"b\"} tail",
          "{\"a\" \"b\"}", "{\"a\":\"\\u12\"}", "[1]", "42", "\"text\""})
        EXPECT_FALSE(readJsonObject(line, fields)) << line;
    // "{}" is accepted, and `fields` ends up empty even though it was handed to all the refused
    // reads above.
    EXPECT_TRUE(readJsonObject("{}", fields));
    EXPECT_TRUE(fields.empty());
}

} // namespace
