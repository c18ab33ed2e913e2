// The parts of the bench's command line that need no phone: JSON text that stays UTF-8
// whatever bytes it is given, lines fitted to a terminal's width, the bar filled by bytes,
// the record's two forms, the new options, the bench windows' words and their keys, and
// the wire trace's bound.

#include "BenchWords.h"
#include "CommandLine.h"
#include "JsonText.h"
#include "Record.h"
#include "StationPhone.h"
#include "TerminalForm.h"
#include "TextWidth.h"
#include "WireTrace.h"
#include "wire_trace.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

TEST(JsonText, BytesThatAreNoUtf8BecomeTheReplacementCharacter)
{
    struct Case {
        std::string given, written;
    };
    const std::string U_FFFD = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"/dev/ttyUSB0", "\"/dev/ttyUSB0\""},
        {"手機", "\"手機\""},
        {"ph\xFFone", "\"ph" + U_FFFD + "one\""},    // a byte no UTF-8 character starts with
        {"\xC3", "\"" + U_FFFD + "\""},              // a character cut short at the end
        {"\xC3(", "\"" + U_FFFD + "(\""},            // a lead byte without its continuation
        {"\xC0\xAF", "\"" + U_FFFD + U_FFFD + "\""}, // an overlong '/'
        {"\xED\xA0\x80", "\"" + U_FFFD + U_FFFD + U_FFFD + "\""},              // a surrogate
        {"\xF4\x90\x80\x80", "\"" + U_FFFD + U_FFFD + U_FFFD + U_FFFD + "\""}, // above U+10FFFF
        {"\xF0\x9F\x93\xB1", "\"\xF0\x9F\x93\xB1\""}, // four bytes, well formed
        {"a\"b\\c\x01", "\"a\\\"b\\\\c\\u0001\""},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.given);
        JsonObject object;
        object["path"] = each.given;
        const std::string line = jsonLine(object);
        EXPECT_EQ(line, "{\"path\":" + each.written + "}");
        JsonObject read;
        EXPECT_TRUE(readJsonObject(line, read));
    }
}

TEST(TextWidth, WideCharactersTakeTwoColumnsAndCutsKeepCharactersWhole)
{
    EXPECT_EQ(displayWidth("block 12/251"), 12);
    EXPECT_EQ(displayWidth("更新完成"), 8);
    EXPECT_EQ(fitToWidth("更新完成", 5), "更新");
    EXPECT_EQ(fitToWidth("ab更新", 3), "ab");
    EXPECT_EQ(fitToWidth("abc", 10), "abc");
    EXPECT_EQ(fitToWidth("abc", 0), "");
}

// The failed phones' list wraps: every word stays, no line is wider than the terminal.
TEST(TextWidth, WrapsAtSpacesElseBetweenCharactersAndLosesNothing)
{
    using Lines = std::vector<std::string>;
    const struct {
        std::string text;
        int columns;
        Lines lines;
    } cases[] = {
        {"COM4  cancelled", 40, {"COM4  cancelled"}},
        {"2026-12-14T05:13:53+0000  COM4  cancelled  Cancelled: nothing was written to the phone",
         79,
         {"2026-12-14T05:13:53+0000  COM4  cancelled  Cancelled: nothing was written to",
          "  the phone"}},
        {"COM4  更新失敗請重新執行", 12, {"COM4", "  更新失敗請", "  重新執行"}},
        {"abcdefghij", 4, {"abcd", "  ef", "  gh", "  ij"}},
        {"更新", 1, {"更", "新"}}, // a wide character alone on each line, rather than no end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wrapToWidth(c.text, c.columns, "  "), c.lines);
    }
}

TEST(BarLine, FillsByBytesAndFitsTheColumns)
{
    const std::string figures = " block 5/251  0.8/0.8 MiB  85 KiB/s  0:00 left";
    // Block 5 of 251 with every data byte of the image already sent: the bar is full.
    for (const int columns : {120, 80, 45, 20, 3}) {
        SCOPED_TRACE(columns);
        const std::string line = barLine(786432, 786432, figures, columns);
        EXPECT_LT(displayWidth(line), columns);
        const std::string bar = line.substr(0, line.find(']') + 1);
        if (columns > 10) {
            EXPECT_EQ(bar.find('.'), std::string::npos) << "every byte sent: a full bar";
        }
    }
    const std::string half = barLine(1, 2, "", 80);
    EXPECT_EQ(half, "[###############...............]");
    EXPECT_EQ(barLine(0, 0, "", 80), "[..............................]");
}

TEST(Record, CsvQuotesWhatNeedsItAndJsonReadsBack)
{
    AttemptRecord record;
    record.localTime = "2026-12-13T12:00:00+0100";
    record.port = "COM4";
    record.device = "/tmp/a,\"b\"";
    record.outcome = "success";
    record.seconds = 12.5;
    record.waitSeconds = 2.25;
    record.bytesSent = 65798144;
    record.finalReply = 4660;
    record.identity = "Q7N4-KRV-TW-Z105-0-V4_10_0";
    // The bench's fields after the older ones, made text like them.
    record.label = "=A-3";
    record.location = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(4)";
    record.firmware = "Q7N4-KRV-TW-Z105-0-V4_10_0.bin";
    record.firmwareSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(csvRecordLine(record), "2026-12-13T12:00:00+0100,COM4,\"/tmp/a,\"\"b\"\"\",success,0,"
                                     "12.500,2.250,65798144,4660,Q7N4-KRV-TW-Z105-0-V4_10_0,'=A-3,"
                                     "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(4),"
                                     "Q7N4-KRV-TW-Z105-0-V4_10_0.bin,"
                                     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(csvRecordHeader(), "time,port,device,outcome,exit_status,seconds,wait_seconds,"
                                 "bytes_sent,final_reply,identity,label,location,firmware,"
                                 "firmware_sha256");
    record.finalReply = -1;
    JsonObject fields;
    ASSERT_TRUE(readJsonObject(jsonRecordLine(record), fields));
    EXPECT_EQ(textField(fields, "label"), "=A-3") << "JSON carries the text as it is";
    EXPECT_EQ(textField(fields, "firmware_sha256"), record.firmwareSha256);
    EXPECT_EQ(textField(fields, "device"), "/tmp/a,\"b\"");
    EXPECT_EQ(integerField(fields, "bytes_sent"), 65798144);
    EXPECT_EQ(numberField(fields, "seconds"), 12.5);
    EXPECT_EQ(fields.count("final_reply"), 0u) << "no final reply, no field";
}

TEST(Record, CsvCellsReadAsTextInASpreadsheet)
{
    struct Case {
        const char* what;
        std::string identity, cell;
    };
    const Case cases[] = {
        {"a formula", "=HYPERLINK(\"http://phone.example/x\",\"open\")",
         "\"'=HYPERLINK(\"\"http://phone.example/x\"\",\"\"open\"\")\""},
        {"plus", "+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"minus", "-2+3", "'-2+3"},
        {"at", "@SUM(1)", "'@SUM(1)"},
        {"a tab first, written as the terminal shows it", "\t=1+2", "'.=1+2"},
        {"a CR first", "\r=1+2", "'.=1+2"},
        {"control bytes inside", "Q7N4\x01\x1b[2J\x7f", "Q7N4..[2J."},
        {"a byte above 0x7E, one character", "V4\xC2\xA9_10", "V4._10"},
        {"commas and quotes", "a,\"b\"", "\"a,\"\"b\"\"\""},
        {"a plain number", "-5", "-5"},
        {"a plain decimal", "12.5", "12.5"},
        {"a negative decimal", "-12.5", "-12.5"},
        {"a sign alone", "-", "'-"},
        {"plus before a number", "+5", "'+5"},
        {"an exponent after a minus", "-1e3", "'-1e3"},
        {"a point without digits after it", "-5.", "'-5."},
        {"a point without digits before it", "-.5", "'-.5"},
        {"two points", "-1.2.3", "'-1.2.3"},
        {"a number, then a formula", "-5+A1", "'-5+A1"},
        {"a digit first", "1e3", "1e3"},
        {"an identity as phones send it", "Q7N4-KRV-TW-Z105-0-V4_10_0",
         "Q7N4-KRV-TW-Z105-0-V4_10_0"},
        {"nothing read", "", ""},
    };
    AttemptRecord record;
    record.localTime = "2026-12-13T12:00:00+0100";
    record.port = "COM4";
    const std::string before = "2026-12-13T12:00:00+0100,COM4,,,0,0.000,0.000,0,,";
    const std::string after = ",,,,"; // the bench's four fields, empty
    ASSERT_EQ(csvRecordLine(record), before + after);
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        record.identity = each.identity;
        EXPECT_EQ(csvRecordLine(record), before + each.cell + after);
    }

    // The port and the device are the user's, and made text all the same.
    record.identity.clear();
    record.port = "=1+2";
    record.device = "-5";
    EXPECT_EQ(csvRecordLine(record), "2026-12-13T12:00:00+0100,'=1+2,-5,,0,0.000,0.000,0,,,,,,");
}

std::string contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(Record, TheHeaderOnlyWhenTheFileIsEmpty)
{
    const std::string path = ::testing::TempDir() + "record_header.csv";
    std::remove(path.c_str());
    AttemptRecord record;
    record.port = "COM4";
    for (int run = 0; run < 2; ++run) {
        RecordFile file; // a new program each time, appending to the same file
        std::string error;
        ASSERT_TRUE(file.open(path, error)) << error;
        ASSERT_TRUE(file.append(record, error)) << error;
    }
    const std::string line = csvRecordLine(record) + csvLineEnd();
    EXPECT_EQ(contents(path), csvRecordHeader() + csvLineEnd() + line + line);
    std::remove(path.c_str());
}

// The station names each phone's slot, from the flasher's port message or its outcome,
// after the columns that stay where they are; a flasher that names none adds nothing.
TEST(StationPhone, TheLineNamesTheSlotTheFlasherReports)
{
    const std::string slot = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:4:1.0-port0";
    const struct {
        const char* label;
        std::vector<std::string> lines;
        std::string location;
    } cases[] = {
        {"port message",
         {R"j({"event":"message","text":"Port: /dev/ttyUSB3","device":"/dev/ttyUSB3","location":")j" +
          slot + R"j("})j"},
         slot},
        {"outcome only",
         {R"j({"event":"outcome","outcome":"success","exit_status":0,"device":"COM4","location":"PCIROOT(0)#USB(4)"})j"},
         "PCIROOT(0)#USB(4)"},
        {"no location",
         {R"j({"event":"message","text":"Port: COM4","device":"\\\\.\\COM4"})j",
          R"j({"event":"outcome","outcome":"success","exit_status":0,"device":"\\\\.\\COM4"})j"},
         ""},
    };
    for (const auto& c : cases) {
        StationPhone phone;
        phone.port = "ttyUSB3";
        for (const std::string& line : c.lines)
            phone.take(line);
        EXPECT_EQ(phone.location, c.location) << c.label;
        StationPhone plain = phone;
        plain.location.clear();
        const std::string columns = plain.statusLine();
        EXPECT_EQ(phone.statusLine(),
                  c.location.empty() ? columns : columns + "  [" + c.location + "]")
            << c.label;
    }
}

TEST(BenchCommandLine, TheNewOptions)
{
    const char* flash[] = {"q7n4-flash", "--wait", "--record", "r.csv", "--trace=t.txt"};
    FlashOptions options;
    std::string error;
    ASSERT_TRUE(parseFlashCommandLine(5, flash, options, error)) << error;
    EXPECT_TRUE(options.wait);
    EXPECT_EQ(options.record, "r.csv");
    EXPECT_EQ(options.trace, "t.txt");

    const char* tracedStation[] = {"q7n4-flash", "--ports", "COM4,COM5", "--trace", "t"};
    EXPECT_FALSE(parseFlashCommandLine(5, tracedStation, options, error)) << "one phone's trace";
    const char* noRecord[] = {"q7n4-flash", "--record"};
    EXPECT_FALSE(parseFlashCommandLine(2, noRecord, options, error));

    const char* station[] = {"q7n4-station", "--continuous", "--record=bench.jsonl", "COM4"};
    ASSERT_TRUE(parseStationCommandLine(4, station, options, error)) << error;
    EXPECT_TRUE(options.continuous);
    EXPECT_EQ(options.record, "bench.jsonl");
    EXPECT_EQ(options.ports, std::vector<std::string>{"COM4"});

    // The bench windows read their line as the station does: ports in any case, each once,
    // and a name that can be no port refused before any flasher starts.
    const char* bench[] = {"q7n4-bench", "--start", "--dir", "d", "com4", "COM5"};
    ASSERT_TRUE(parseBenchCommandLine(6, bench, options, error)) << error;
    EXPECT_TRUE(options.start && options.continuous);
    EXPECT_EQ(options.ports, (std::vector<std::string>{"COM4", "COM5"}));
    const char* twice[] = {"q7n4-bench", "com4", "COM4"};
    EXPECT_FALSE(parseBenchCommandLine(3, twice, options, error)) << "COM4 named twice";
    const char* noPort[] = {"q7n4-bench", "nonsense"};
    EXPECT_FALSE(parseBenchCommandLine(2, noPort, options, error)) << "no port's name";
    const char* none[] = {"q7n4-bench"};
    EXPECT_TRUE(parseBenchCommandLine(1, none, options, error)) << "the cables found suffice";
}

// The %1, %2, ... of a word, as a set.
std::set<char> valuesOf(const std::string& words)
{
    std::set<char> numbers;
    for (std::size_t at = 0; at + 1 < words.size(); ++at)
        if (words[at] == '%' && words[at + 1] >= '1' && words[at + 1] <= '9')
            numbers.insert(words[at + 1]);
    return numbers;
}

// The key a control's words mark: the letter after "&", upper case; 0 when none.
char keyOf(const std::string& words)
{
    const std::size_t at = words.find('&');
    return at == std::string::npos || at + 1 >= words.size()
               ? '\0'
               : static_cast<char>(std::toupper(static_cast<unsigned char>(words[at + 1])));
}

TEST(BenchWords, EachHasBothLanguagesWithTheSameValues)
{
    for (int index = 0; index <= static_cast<int>(BenchWord::commandLineHelp); ++index) {
        const auto word = static_cast<BenchWord>(index);
        SCOPED_TRACE(index);
        const std::string english = benchWord(word, 0), chinese = benchWord(word, 1);
        EXPECT_FALSE(english.empty());
        EXPECT_FALSE(chinese.empty());
        EXPECT_NE(english, chinese);
        EXPECT_EQ(valuesOf(english), valuesOf(chinese));
        EXPECT_EQ(keyOf(english), keyOf(chinese)) << english << " / " << chinese;
    }
}

TEST(BenchWords, KeysAreOnePerControlOfEachWindow)
{
    // The controls that share a window (or the tile's menu), and their keys, the same in
    // both languages; the Chinese words end the key as "(&X)".
    const std::vector<std::vector<BenchWord>> together = {
        // The Qt window; one of switchOff and switchOn is shown at a time.
        {BenchWord::startAll, BenchWord::stopAll, BenchWord::writeLimit, BenchWord::target,
         BenchWord::startSlot, BenchWord::stopSlot, BenchWord::switchOff, BenchWord::rename,
         BenchWord::chooseRecord, BenchWord::openFolder},
        {BenchWord::switchOn, BenchWord::startAll, BenchWord::stopAll, BenchWord::writeLimit,
         BenchWord::target, BenchWord::startSlot, BenchWord::stopSlot, BenchWord::rename,
         BenchWord::chooseRecord, BenchWord::openFolder},
        // The Win32 window, and its tile's menu.
        {BenchWord::startAll, BenchWord::stopAll, BenchWord::openFolder, BenchWord::stopAndClose,
         BenchWord::keepWriting},
        {BenchWord::startSlot, BenchWord::rename, BenchWord::switchOff},
        {BenchWord::stopSlot, BenchWord::rename, BenchWord::switchOn},
    };
    for (int language : {0, 1})
        for (const std::vector<BenchWord>& controls : together) {
            std::set<char> keys;
            for (BenchWord word : controls) {
                const std::string words = benchWord(word, language);
                SCOPED_TRACE(words);
                const char key = keyOf(words);
                EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(key)));
                EXPECT_TRUE(keys.insert(key).second) << "the key " << key << " twice";
                if (language == 1) {
                    EXPECT_NE(words.find(std::string("(&") + key + ")"), std::string::npos);
                }
            }
        }
}

TEST(BenchWords, ValuesFillTheirPlaces)
{
    const struct {
        BenchWord word;
        int language;
        std::vector<std::string> values;
        const char* text;
    } cases[] = {
        {BenchWord::countsTile, 0, {"3", "1"}, "3 updated, 1 failed"},
        {BenchWord::countsTile, 1, {"3", "1"}, "已更新 3，失敗 1"},
        {BenchWord::timeLeft, 1, {"2:31"}, "剩餘 2:31"},
        // A value's own "%1" stays as it is; a place with no value too.
        {BenchWord::linesWaiting, 0, {"2", "disk %1 full"}, "2 record lines wait: disk %1 full"},
        {BenchWord::linesWaiting, 0, {"2"}, "2 record lines wait: %2"},
        {BenchWord::startAll, 0, {"x"}, "&Start all"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.text);
        EXPECT_EQ(benchWordWith(each.word, each.language, each.values), each.text);
    }
}

} // namespace

namespace
{

TEST(WireTraceFile, StaysBoundedAndStillEndsWithTheOutcome)
{
    const std::string path = ::testing::TempDir() + "wire_trace_bound.txt";
    std::string error;
    ASSERT_TRUE(startWireTrace(path, error)) << error;
    traceNote("stage downloading");
    // Pieces that differ one from the next, far more than the limit holds.
    uint8_t piece[1024] = {};
    for (uint32_t n = 0; n < 200000; ++n) {
        piece[0] = static_cast<uint8_t>(n);
        piece[1] = static_cast<uint8_t>(n >> 8);
        trace_wire({wire_event_kind::sent, piece, sizeof piece, 0});
        trace_wire({wire_event_kind::received, piece, 1, 0});
    }
    traceNote("outcome download-failed: Update Fail");
    flushWireTrace();
    set_wire_trace_sink(nullptr);

    const std::string text = contents(path);
    EXPECT_LE(text.size(), WIRE_TRACE_LIMIT + 1024);
    EXPECT_NE(text.find("1024 bytes, sum 0x"), std::string::npos);
    const std::size_t cut = text.find("the rest of the wire is left out");
    ASSERT_NE(cut, std::string::npos);
    const std::size_t outcome = text.find("note  outcome download-failed");
    ASSERT_NE(outcome, std::string::npos);
    EXPECT_GT(outcome, cut);
    EXPECT_EQ(text.back(), '\n');
    std::remove(path.c_str());
}

} // namespace
