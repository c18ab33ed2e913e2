/*
 * Produces the texts the flasher and station tools show a person or print for scripts: usage
 * screens per system, stage and outcome messages, port and file problems, and warnings. Each
 * wording function takes a language int, where 1 gives Taiwan Chinese and every other value
 * English; languageFromEnvironment yields that int from the locale variables or the system
 * setting. Texts that splice in the firmware, boot loader or log file name are built once into
 * function-local static strings and returned as c_str pointers that stay valid until the program
 * ends; the rest are string literals. The name functions give fixed, language-free identifiers for
 * machine-readable output.
 */
#include "CliText.h"

#include "download_log.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Multilang.h"
#include "ProgramSettings.h"
#include "Terminal.h"

namespace
{

// Only the first five characters are compared, case-sensitively: "zh_TW.UTF-8" and "zh_TW" match,
// while "zh_tw", "zh_HK.UTF-8" or "zh" do not, and a null value is never Taiwan.
bool isTaiwanLocale(const char* value)
{
    return value != nullptr && std::strncmp(value, "zh_TW", 5) == 0;
}

// The text is concatenated on the first call into a function-local static, with the firmware, boot
// loader and log file names as they read then; every later call returns the same buffer, so
// callers may keep the pointer.
const char* linuxFlashUsage()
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
        "missing or wrong, 4 no answer from the phone, 5 port cannot be opened or\n"
        "connect failed, 6 wrong region, 7 wrong version, 8 download failed, 9 cancelled\n"
        "(Ctrl-C, SIGTERM, SIGHUP), 10 updated but its line could not be written to\n" +
        DOWNLOAD_LOG_FILE + ".\n";
    return usage.c_str();
}

// Station usage for every non-Windows build, built once in the same way as the flasher's; it names
// the same three files so both screens agree.
const char* linuxStationUsage()
{
    static const std::string usage =
        std::string() +
        "Usage: q7n4-station [--dir DIR] [--json] [--continuous] [--record FILE] PORT...\n"
        "       q7n4-station --help | --version\n"
        "\n"
        "Updates one phone per port at once, one q7n4-flash process each, shows a line\n"
        "per phone and then a summary. Switch each phone on within 30 seconds of the\n"
        "station's start (the time its flasher probes for it), or its port ends with\n"
        "\"no-answer\"; with --continuous each port waits for its phones without limit.\n"
        "Exit status 0 only when every phone was updated, 1 when any was not, 2 on a\n"
        "bad command line or a folder it cannot work in, 3 when the firmware file or\n"
        "the boot loader is missing or wrong (checked once, before any port starts).\n"
        "\n"
        "  PORT          COMn or a device path such as /dev/ttyUSB0, as q7n4-flash\n"
        "                --list-ports shows them\n"
        "  --dir DIR     the folder with " +
        FirmwareFile + " and " + bootLoaderFile() +
        ",\n"
        "                where " +
        DOWNLOAD_LOG_FILE +
        " is written (default: the current folder)\n"
        "  --json        no table: each flasher's JSON lines (see q7n4-flash --json),\n"
        "                each with its \"port\" in front, for scripts\n"
        "  --continuous  phone after phone on each port, with no key pressed, until\n"
        "                Ctrl-C: each port waits for the next phone, updates it and\n"
        "                counts it\n"
        "  --record FILE append a line per attempt: CSV, or JSON lines when FILE ends\n"
        "                in .jsonl or .json\n";
    return usage.c_str();
}

// Windows users know their ports by the Device Manager's COM names, and end a program
// with Ctrl-C, Ctrl-Break or by closing its window: no device paths, no signals.
const char* windowsFlashUsage()
{
    // Unlike the Linux text, the boot loader name is moved onto its own continuation line,
    // indented to the option column.
    static const std::string usage =
        std::string() +
        "Usage: q7n4-flash.exe [--port COMn] [--dir FOLDER] [--json] [--quiet] [--wait]\n"
        "                      [--record FILE] [--trace FILE]\n"
        "       q7n4-flash.exe --list-ports [--json]\n"
        "       q7n4-flash.exe --ports COMn,COMn,... [--dir FOLDER] [--json]\n"
        "                      [--record FILE]\n"
        "       q7n4-flash.exe --help | --version\n"
        "\n"
        "Updates the firmware of a Tolvek Q7N4 phone on a COM port: start it, then\n"
        "switch the phone on.\n"
        "\n"
        "  --port COMn    the port as the Device Manager shows it under \"Ports (COM &\n"
        "                 LPT)\", e.g. COM4; without it, the one phone cable (Prolific,\n"
        "                 USB 067b:2303) attached\n"
        "  --dir FOLDER   the folder with " +
        FirmwareFile + " and\n                 " + bootLoaderFile() + ", where " +
        DOWNLOAD_LOG_FILE +
        " is written (default: the\n"
        "                 current folder)\n"
        "  --json         one JSON object per line: stages, blocks, identity, outcome\n"
        "  --quiet        only the outcome\n"
        "  --wait         wait for the cable to be plugged in, then for the phone,\n"
        "                 without the 30 s limit (until Ctrl-C)\n"
        "  --record FILE  append a line for the attempt: CSV, or JSON lines when FILE\n"
        "                 ends in .jsonl or .json\n"
        "  --trace FILE   write a trace of the wire (at most 4 MiB) to send to whoever\n"
        "                 helps you when an update fails\n"
        "  --list-ports   the COM ports present, with the adapter's USB ids and the USB\n"
        "                 port it is plugged into; the phone's cable marked\n"
        "  --ports LIST   update several phones at once, one process per port\n"
        "\n"
        "Exit status: 0 updated, 2 bad command line, 3 firmware file or " +
        bootLoaderFile() +
        "\n"
        "missing or wrong, 4 no answer from the phone, 5 port cannot be opened or\n"
        "connect failed, 6 wrong region, 7 wrong version, 8 download failed, 9 cancelled\n"
        "(Ctrl-C, Ctrl-Break, the console window closed), 10 updated but its line could\n"
        "not be written to " +
        DOWNLOAD_LOG_FILE + ".\n";
    return usage.c_str();
}

const char* windowsStationUsage()
{
    // Built once like the other usage texts; its option column sits one space further right than
    // in the Linux station text, matching the Windows flasher text.
    static const std::string usage =
        std::string() +
        "Usage: q7n4-station.exe [--dir FOLDER] [--json] [--continuous] [--record FILE]\n"
        "                        COMn...\n"
        "       q7n4-station.exe --help | --version\n"
        "\n"
        "Updates one phone per COM port at once, one q7n4-flash.exe process each, shows\n"
        "a line per phone and then a summary. Switch each phone on within 30 seconds of\n"
        "the station's start (the time its flasher probes for it), or its port ends\n"
        "with \"no-answer\"; with --continuous each port waits for its phones without\n"
        "limit. Exit status 0 only when every phone was updated, 1 when any was not, 2\n"
        "on a bad command line or a folder it cannot work in, 3 when the firmware file\n"
        "or the boot loader is missing or wrong (checked once, before any port starts).\n"
        "\n"
        "  COMn           the ports as the Device Manager names them (com4 is COM4);\n"
        "                 q7n4-flash.exe --list-ports shows which is in which USB port\n"
        "  --dir FOLDER   the folder with " +
        FirmwareFile + " and\n                 " + bootLoaderFile() + ", where " +
        DOWNLOAD_LOG_FILE +
        " is written (default: the\n"
        "                 current folder)\n"
        "  --json         no table: each flasher's JSON lines (see q7n4-flash.exe\n"
        "                 --json), each with its \"port\" in front, for scripts\n"
        "  --continuous   phone after phone on each port, with no key pressed, until\n"
        "                 Ctrl-C or Ctrl-Break: each port waits for the next phone,\n"
        "                 updates it and counts it\n"
        "  --record FILE  append a line per attempt: CSV, or JSON lines when FILE ends\n"
        "                 in .jsonl or .json\n";
    return usage.c_str();
}

} // namespace

// Any UsageSystem value other than windows gets the Linux text; either pointer comes from a static
// and stays valid.
const char* flashUsage(UsageSystem system)
{
    return system == UsageSystem::windows ? windowsFlashUsage() : linuxFlashUsage();
}

// Same choice as flashUsage, for the station's usage screen.
const char* stationUsage(UsageSystem system)
{
    return system == UsageSystem::windows ? windowsStationUsage() : linuxStationUsage();
}

// Returns 1 for Taiwan Chinese and 0 for English, the values every wording function here takes.
int languageFromEnvironment()
{
    // The first of these that is set and not empty decides, as for any POSIX program.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // For example LC_ALL=C with LANG=zh_TW.UTF-8 gives 0, since LC_ALL decides; an empty
        // LC_ALL with the same LANG gives 1.
        if (value != nullptr && value[0] != '\0')
            return isTaiwanLocale(value) ? 1 : 0;
    }
    // Reached only when all three variables are unset or empty; then the system's own language
    // setting decides.
    return systemLanguageIsTaiwanChinese() ? 1 : 0;
}

// The connecting and downloading stages reuse the shared slot texts from langSlotText, while the
// two middle stages have literals here; a language other than 1 gets English for those two, and
// whatever langSlotText gives for the others.
const char* stageText(AttemptStage stage, int language)
{
    switch (stage) {
    case AttemptStage::connecting:
        return langSlotText(TURN_ON_PHONE, language);
    case AttemptStage::loadingBootLoader:
        return language == 1 ? "手機已回應，正在啟動開機程式" : "The phone answered; starting the boot loader";
    case AttemptStage::readingIdentity:
        return language == 1 ? "讀取手機識別資料" : "Reading the phone's identity";
    case AttemptStage::downloading:
        // Downloading breaks out to the last return, which also gives any stage value outside the
        // enum the updating text.
        break;
    }
    return langSlotText(UPDATING, language);
}

// Short words and sentences for the command line under the same language rule; the two texts that
// name a file are built once into statics, so every returned pointer outlives the call.
const char* cliText(CliWord word, int language)
{
    const bool chinese = language == 1;
    switch (word) {
    case CliWord::bootLoaderMissing: {
        // Both language forms are built on the first call for this word, whichever language is
        // asked for, since each static is initialised where control first passes its declaration.
        static const std::string chineseText =
            std::string("開機程式 ") + bootLoaderFile() + " 遺失或損壞";
        static const std::string englishText =
            std::string(bootLoaderFile()) + " is missing or damaged";
        return chinese ? chineseText.c_str() : englishText.c_str();
    }
    case CliWord::identity:
        return chinese ? "手機識別資料" : "Phone identity";
    case CliWord::block:
        return chinese ? "區塊" : "block";
    case CliWord::left:
        return chinese ? "剩餘" : "left";
    case CliWord::port:
        return chinese ? "連接埠" : "Port";
    case CliWord::plugIn: // where a port is plugged in: "Port: COM4 (at USB(1)#USB(4))"
        return chinese ? "位置" : "at";
    case CliWord::cableTakenOut:
        return chinese ? "傳輸線已從電腦拔開,等待重新接上"
                       : "The cable was taken out of the computer; waiting for it";
    // Wording for a stop that arrives after the phone is updated but before the log line is out;
    // the text tells the user that a second Ctrl-C ends at once without the line.
    case CliWord::endingAfterUpdate: {
        static const std::string chineseText = std::string("手機已更新,正在寫入 ") +
                                               DOWNLOAD_LOG_FILE +
                                               " 記錄。再按一次 Ctrl-C 可不寫記錄立即結束";
        static const std::string englishText =
            std::string("The phone is updated; its line is being written to ") + DOWNLOAD_LOG_FILE +
            ". Press Ctrl-C again to end at once without it";
        return chinese ? chineseText.c_str() : englishText.c_str();
    }
    }
    // Reached only for a CliWord value outside the enum; callers get an empty string rather than
    // null.
    return "";
}

// Maps each attempt outcome to its one-line message; the noAnswer text repeats the 30-second
// window that the usage screens also state, so the two are changed together.
const char* outcomeWords(CliOutcome outcome, int language)
{
    const bool chinese = language == 1;
    switch (outcome) {
    case CliOutcome::updated:
        return chinese ? "更新完成:手機已寫入新韌體,可以正常開機"
                       : "Update Success: the phone has the new firmware and can be switched on "
                         "normally";
    // Built once with the log file name; logNotWrittenWords starts from this text.
    case CliOutcome::updatedWithoutLog: {
        static const std::string chineseText =
            std::string("更新完成,但無法在 ") + DOWNLOAD_LOG_FILE + " 寫入記錄";
        static const std::string englishText =
            std::string("Update Success, but its line could not be written to ") +
            DOWNLOAD_LOG_FILE;
        return chinese ? chineseText.c_str() : englishText.c_str();
    }
    case CliOutcome::noAnswer:
        return chinese
                   ? "連線失敗:手機沒有回應。請檢查傳輸線與連接埠,重新執行後在 30 秒內開啟手機電源"
                   : "Connect Fail: the phone did not answer. Check the cable and the port, run "
                     "again "
                     "and switch the phone on within 30 seconds";
    case CliOutcome::connectFailed:
        return chinese
                   ? "連線失敗:啟動開機程式時手機停止回應。請拔開手機電池再裝回,然後重新執行"
                   : "Connect Fail: the phone stopped answering while its boot loader was started. "
                     "Take out the phone's battery, put it back and run again";
    case CliOutcome::lineGone:
        return chinese ? "連線失敗:傳輸線被拔開或連接埠已消失。請接回傳輸線,拔開手機電池再裝回,"
                         "然後重新執行"
                       : "Connect Fail: the cable was pulled or the port went away. Plug the "
                         "cable in again, take out the phone's battery, put it back and run again";
    // Unlike lineGone, this outcome means the phone was partly written, so its text warns against
    // a normal start.
    case CliOutcome::lineGoneWhileWriting:
        return chinese
                   ? "更新失敗:下載中傳輸線被拔開或連接埠已消失,手機只寫入了一部分。請勿正常開機,"
                     "請接回傳輸線後立即重新執行更新"
                   : "Update Fail: the cable was pulled or the port went away during the "
                     "download, and the phone is only partly written. Do not switch it on "
                     "normally: plug the cable in again and run the update again now";
    case CliOutcome::wrongRegion:
        return chinese
                   ? "手機國別錯誤:此手機不是 Q7N4-KRV-TW,此韌體不適用。手機未被寫入,維持原狀"
                   : "Wrong region: this phone is no Q7N4-KRV-TW, so this firmware is not for it. "
                     "Nothing was written: the phone is as it was";
    case CliOutcome::wrongVersion:
        return chinese
                   ? "手機版本錯誤:手機識別資料沒有版本標記 (-V)。手機未被寫入;請檢查手機韌體版本,"
                     "拔開手機電池後重新執行"
                   : "Wrong version: the phone's identity has no version mark (-V). Nothing was "
                     "written; check the phone's firmware version, take out the battery and run "
                     "again";
    case CliOutcome::downloadFailed:
        return chinese
                   ? "更新失敗:下載中斷,手機只寫入了一部分。請勿正常開機,請立即重新執行更新"
                   : "Update Fail: the download broke off and the phone is only partly written. Do "
                     "not switch it on normally: run the update again now";
    case CliOutcome::cancelledBeforeWriting:
        return chinese ? "已取消:手機未被寫入" : "Cancelled: nothing was written to the phone";
    case CliOutcome::cancelledWhileWriting:
        return chinese
                   ? "已取消:手機只寫入了一部分,正常開機前必須重新更新"
                   : "Cancelled: the phone is only partly written and must be updated again before "
                     "it is switched on normally";
    }
    // Only for values outside CliOutcome; callers get an empty string rather than null.
    return "";
}

// Extends the updatedWithoutLog outcome with the system's reason, when given, and advice. For
// English and the reason "No space left on device" the result is "Update Success, but its line
// could not be written to LOG (No space left on device). Note this phone's update yourself, and
// make LOG writable (free space, write permission)", with LOG the log file name; an empty reason
// leaves out the parentheses.
std::string logNotWrittenWords(const std::string& systemWords, int language)
{
    const bool chinese = language == 1;
    std::string words = outcomeWords(CliOutcome::updatedWithoutLog, language);
    if (!systemWords.empty())
        words += " (" + systemWords + ")";
    // The Chinese advice begins with a full-width full stop and the English with ". ", so no
    // separator is added before it.
    return words + (chinese ? std::string("。請自行記下此手機已更新,並讓 ") + DOWNLOAD_LOG_FILE +
                                  " 可以寫入 (磁碟空間、寫入權限)"
                            : std::string(". Note this phone's update yourself, and make ") +
                                  DOWNLOAD_LOG_FILE + " writable (free space, write permission)");
}

namespace
{

// Short head naming the problem; none, unusable and any value outside the enum share the generic
// head.
const char* portProblemHead(PortProblem problem, bool chinese)
{
    switch (problem) {
    case PortProblem::noSuchDevice:
        return chinese ? "找不到裝置" : "No such device";
    case PortProblem::notSerialPort:
        return chinese ? "不是序列埠" : "Not a serial port";
    case PortProblem::permissionDenied:
        return chinese ? "沒有權限開啟連接埠" : "Permission denied";
    case PortProblem::inUse:
        return chinese ? "連接埠使用中" : "Port in use";
    case PortProblem::none:
    case PortProblem::unusable:
        break;
    }
    return chinese ? "無法使用連接埠" : "The port cannot be used";
}

// Advice naming the next step for each problem; the permission advice names the dialout group and
// usermod, which fit Linux systems, and none, unusable and any unlisted value get the generic
// check-cable advice.
const char* portProblemAdvice(PortProblem problem, bool chinese)
{
    switch (problem) {
    case PortProblem::noSuchDevice:
        return chinese ? "請接上手機傳輸線,或指定存在的連接埠 (q7n4-flash --list-ports)"
                       : "Plug in the phone's cable, or name a port that is there (q7n4-flash "
                         "--list-ports)";
    case PortProblem::notSerialPort:
        return chinese ? "請指定手機傳輸線的連接埠 (q7n4-flash --list-ports)"
                       : "Name the port of the phone's cable (q7n4-flash --list-ports)";
    case PortProblem::permissionDenied:
        return chinese
                   ? "請將使用者加入 dialout 群組 (sudo usermod -aG dialout $USER),重新登入後再執行"
                   : "Add yourself to the dialout group (sudo usermod -aG dialout $USER), log in "
                     "again and run again";
    case PortProblem::inUse:
        return chinese ? "請結束使用它的程式或改用其他連接埠,然後重新執行"
                       : "End the program that uses it, or use another port, and run again";
    case PortProblem::none:
    case PortProblem::unusable:
        break;
    }
    return chinese ? "請檢查傳輸線與連接埠,然後重新執行"
                   : "Check the cable and the port, and run again";
}

} // namespace

// Joins head, device, the optional system error and the optional holder process, then the advice.
// For inUse on /dev/ttyUSB0 with error "Device or resource busy" and holder "4711", English gives
// "Port in use: /dev/ttyUSB0 (Device or resource busy), held by process 4711. End the program that
// uses it, or use another port, and run again"; an empty error or holder drops that part.
std::string portProblemWords(PortProblem problem, const std::string& device,
                             const std::string& systemError, const std::string& holder,
                             int language)
{
    const bool chinese = language == 1;
    std::string words = std::string(portProblemHead(problem, chinese)) + ": " + device;
    if (!systemError.empty())
        words += " (" + systemError + ")";
    if (!holder.empty())
        words += (chinese ? ",使用中的程序 " : ", held by process ") + holder;
    // Chinese ends the sentence with a full-width stop and no space, English with a period and a
    // space, before the advice.
    return words + (chinese ? "。" : ". ") + portProblemAdvice(problem, chinese);
}

// Fixed, hyphenated identifiers for scripts and records, the same in every language; unusable and
// any value outside the enum become port-unusable, while none stays distinct as "none".
const char* portProblemName(PortProblem problem)
{
    switch (problem) {
    case PortProblem::none:
        return "none";
    case PortProblem::noSuchDevice:
        return "no-such-device";
    case PortProblem::notSerialPort:
        return "not-a-serial-port";
    case PortProblem::permissionDenied:
        return "permission-denied";
    case PortProblem::inUse:
        return "port-in-use";
    case PortProblem::unusable:
        break;
    }
    return "port-unusable";
}

// Appends the searched folder to a problem text: English "X is missing" with folder /home/u/fw
// becomes "X is missing (looked in /home/u/fw)"; Chinese puts its own label before the folder.
std::string lookedInFolderWords(const std::string& problem, const std::string& folder, int language)
{
    if (language == 1)
        return problem + " (尋找的資料夾: " + folder + ")";
    return problem + " (looked in " + folder + ")";
}

// Tells that the named path is something other than a regular file and asks for the firmware file
// itself; pipe, device and directory get their own words.
std::string notRegularFileWords(const std::string& fileName, input_file_kind kind, int language)
{
    const bool chinese = language == 1;
    const char* what = nullptr;
    switch (kind) {
    case input_file_kind::pipe:
        what = chinese ? "具名管道" : "a named pipe";
        break;
    case input_file_kind::device:
        what = chinese ? "裝置" : "a device";
        break;
    case input_file_kind::directory:
        what = chinese ? "資料夾" : "a folder";
        break;
    // Every other kind, whether listed in input_file_kind or not, is called a special file.
    default:
        what = chinese ? "特殊檔案" : "a special file";
        break;
    }
    if (chinese)
        return fileName + " 不是一般檔案,而是" + what + "。請將韌體檔案本身放入資料夾";
    return fileName + " is no regular file but " + what +
           ". Put the firmware file itself into the folder";
}

// Snake_case identifiers for machine output, unlike the hyphenated port problem names; a value
// outside the enum gives an empty string.
const char* attemptWarningName(AttemptWarning warning)
{
    switch (warning) {
    case AttemptWarning::sleepNotHeldOff:
        return "sleep_not_held_off";
    case AttemptWarning::lidNotHeldOff:
        return "lid_not_held_off";
    case AttemptWarning::portLockOnlyWhileOpen:
        return "port_lock_only_while_open";
    case AttemptWarning::portLockThisSessionOnly:
        return "port_lock_this_session_only";
    }
    return "";
}

// Human-readable warning lines, each starting with a lowercase "warning:" in English and 警告 in
// Chinese; a value outside the enum gives an empty string.
const char* attemptWarningText(AttemptWarning warning, int language)
{
    const bool chinese = language == 1;
    switch (warning) {
    case AttemptWarning::sleepNotHeldOff:
        return chinese ? "警告: 無法防止電腦進入睡眠, 更新結束前請勿讓電腦睡眠"
                       : "warning: sleep could not be held off; keep the computer awake until "
                         "the update ends";
    case AttemptWarning::lidNotHeldOff:
        return chinese ? "警告: 闔上螢幕或按下睡眠鍵仍會使電腦睡眠, 更新結束前請勿闔上螢幕"
                       : "warning: closing the lid or pressing the suspend key still puts the "
                         "computer to sleep; keep the lid open until the update ends";
    case AttemptWarning::portLockOnlyWhileOpen:
        return chinese ? "警告: 無法寫入連接埠鎖定資料夾, 其他程式僅在連接埠開啟時被擋住"
                       : "warning: the lock folder cannot be written; other programs are kept "
                         "off the port only while it is open";
    case AttemptWarning::portLockThisSessionOnly:
        return chinese ? "警告: 系統拒絕全機的連接埠鎖定, 其他工作階段的程式不會被擋住"
                       : "warning: the system refused a machine-wide port lock; programs in "
                         "other sessions are not kept off the port";
    }
    return "";
}
