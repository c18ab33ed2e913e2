#pragma once

// The terminal's own words, in the program's two languages (0 English, 1 Traditional
// Chinese), where the window's text table has none; and the language the user's
// environment asks for.

#include <string>

#include "AttemptWarnings.h"
#include "PortCheck.h"
#include "SystemKind.h"
#include "UpdateView.h"
#include "input_file.h"

// The help of each program, printed for --help and after a command line that is not
// understood, in the words of a system: device paths and signals on
// Linux, COM ports, the Device Manager and Ctrl-Break on Windows.
const char* flashUsage(UsageSystem system = thisSystem());
const char* stationUsage(UsageSystem system = thisSystem());

// 1 when the locale (LC_ALL, LC_MESSAGES, LANG; on Windows the user's UI language)
// is Traditional Chinese for Taiwan, else 0.
int languageFromEnvironment();

// The words for a step of the attempt.
const char* stageText(AttemptStage stage, int language);

enum class CliWord {
    bootLoaderMissing,
    identity,
    block,
    left,
    port,
    plugIn,
    endingAfterUpdate, // a signal once the phone is updated
    cableTakenOut,     // --wait: the cable left the computer before a phone answered
};
const char* cliText(CliWord word, int language);

// What an attempt goes on without: its name in the JSON stream ("sleep_not_held_off"), and
// the line for a terminal, "warning: ...".
const char* attemptWarningName(AttemptWarning warning);
const char* attemptWarningText(AttemptWarning warning, int language);

// How a run on the command line ends, in words that say what happened and what to do
// next (the window keeps its own short texts).
enum class CliOutcome {
    updated,
    updatedWithoutLog, // see logNotWrittenWords
    noAnswer,
    connectFailed,
    lineGone,             // the cable pulled or the port gone before the download (port failure)
    lineGoneWhileWriting, // the same during the download: the phone is partly written
    wrongRegion,
    wrongVersion,
    downloadFailed,
    cancelledBeforeWriting,
    cancelledWhileWriting,
};
const char* outcomeWords(CliOutcome outcome, int language);
// The updated phone whose program.log line is missing, with the system's words for why.
std::string logNotWrittenWords(const std::string& systemWords, int language);

// A port that cannot be used: "<what>: <device> (<system's error>)[, <holder>]. <advice>".
std::string portProblemWords(PortProblem problem, const std::string& device,
                             const std::string& systemError, const std::string& holder,
                             int language);
// The JSON stream's name for the problem: "no-such-device", "port-in-use", ...
const char* portProblemName(PortProblem problem);

// A problem with the firmware files, and the folder where they were looked for: a
// prompt starts in the user's home folder, not where the files are.
std::string lookedInFolderWords(const std::string& problem, const std::string& folder,
                                int language);

// The firmware file that is there but no regular file (a pipe, a device, a folder).
std::string notRegularFileWords(const std::string& fileName, input_file_kind kind, int language);
