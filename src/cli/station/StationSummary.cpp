#include "StationSummary.h"

#include <cstdio>
#include <string>

#include "Terminal.h"
#include "TextWidth.h"

namespace
{

// A row of the summary, cut to the terminal's width when it goes to one.
void printRow(const std::string& text, bool terminal)
{
    writeText(stdout, (terminal ? fitToWidth(text, terminalColumns() - 1) : text) + "\n");
}

std::string slotName(const FailedPhone& phone)
{
    return phone.label.empty() ? phone.port : phone.label + " " + phone.port;
}

// Every failed phone of the run, oldest first: when, where, its cause and what to do.
void printFailures(const StationSnapshot& view, bool terminal)
{
    if (view.failures.empty())
        return;
    writeText(stdout, "\n");
    printRow("FAILED PHONES", terminal);
    for (const FailedPhone& phone : view.failures) {
        const PhoneEnd& end = phone.end;
        std::string row = end.localTime + "  " + slotName(phone) + "  " + end.outcome;
        if (end.partlyWritten)
            row += "  PARTLY WRITTEN";
        if (!end.identity.empty())
            row += "  " + end.identity;
        if (!end.words.empty())
            row += "  " + end.words;
        // Not cut, as the other rows are: the sentence says what to do with the phone.
        if (!terminal) {
            writeText(stdout, row + "\n");
            continue;
        }
        for (const std::string& line : wrapToWidth(row, terminalColumns() - 1, "    "))
            writeText(stdout, line + "\n");
    }
}

} // namespace

void printSummary(const StationSnapshot& view, bool terminal)
{
    char row[1024];
    writeText(stdout, "\n");
    std::snprintf(row, sizeof row, "%-20s %-16s %4s %9s %8s %7s  %s", "PORT", "OUTCOME", "EXIT",
                  "BLOCKS", "TIME", "CPU", "FINAL REPLY / MESSAGE");
    printRow(row, terminal);
    for (const SlotSnapshot& slot : view.slots) {
        const PhoneEnd& phone = slot.lastPhone;
        char blocks[32];
        std::snprintf(blocks, sizeof blocks, "%d/%d", phone.block, phone.blocks);
        // The outcome's words, not the flasher's last line of information.
        std::string detail = phone.finalReply >= 0 ? std::to_string(phone.finalReply) : "";
        const std::string words = phone.words.empty() ? phone.lastMessage : phone.words;
        if (!words.empty())
            detail += (detail.empty() ? "" : "  ") + words;
        std::snprintf(row, sizeof row, "%-20s %-16s %4d %9s %7.1fs %6.2fs  %s", slot.port.c_str(),
                      phone.outcome.empty() ? "-" : phone.outcome.c_str(), phone.exitStatus, blocks,
                      phone.seconds, phone.cpuSeconds, detail.c_str());
        printRow(row, terminal);
    }
}

void printCounts(const StationSnapshot& view, bool terminal)
{
    printFailures(view, terminal);
    char row[1024];
    writeText(stdout, "\n");
    std::snprintf(row, sizeof row, "%-20s %7s %6s  %s", "PORT", "UPDATED", "FAILED",
                  "LAST OUTCOME");
    printRow(row, terminal);
    for (const SlotSnapshot& slot : view.slots) {
        std::snprintf(row, sizeof row, "%-20s %7d %6d  %s", slot.port.c_str(), slot.updated,
                      slot.failed, slot.lastPhone.outcome.empty() ? "-" : slot.lastPhone.outcome.c_str());
        printRow(row, terminal);
    }
}
