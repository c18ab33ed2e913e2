#include "StationSummary.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "ExitStatus.h"
#include "Terminal.h"
#include "TextWidth.h"

namespace
{

// A row of the summary, cut to the terminal's width when it goes to one.
void printRow(const char* text, bool terminal)
{
    writeText(stdout, (terminal ? fitToWidth(text, terminalColumns() - 1) : text) + "\n");
}

} // namespace

void printSummary(const std::vector<RunningPhone>& phones, bool terminal)
{
    char row[1024];
    std::printf("\n");
    std::snprintf(row, sizeof row, "%-20s %-16s %4s %9s %8s %7s  %s", "PORT", "OUTCOME", "EXIT",
                  "BLOCKS", "TIME", "CPU", "FINAL REPLY / MESSAGE");
    printRow(row, terminal);
    for (const RunningPhone& running : phones) {
        const StationPhone& phone = running.phone;
        const double seconds =
            std::chrono::duration<double>(phone.finished - phone.started).count();
        char blocks[32];
        std::snprintf(blocks, sizeof blocks, "%d/%d", phone.block, phone.blocks);
        const std::string detail =
            phone.finalReply >= 0 ? std::to_string(phone.finalReply) : phone.lastMessage;
        std::snprintf(row, sizeof row, "%-20s %-16s %4d %9s %7.1fs %6.2fs  %s", phone.port.c_str(),
                      exitStatusName(phone.exitStatus), phone.exitStatus, blocks, seconds,
                      phone.cpuSeconds, detail.c_str());
        printRow(row, terminal);
    }
}

// --continuous: each port's count of phones, and how its last one ended.
void printCounts(const std::vector<RunningPhone>& phones, bool terminal)
{
    char row[1024];
    std::printf("\n");
    std::snprintf(row, sizeof row, "%-20s %7s %6s  %s", "PORT", "UPDATED", "FAILED",
                  "LAST OUTCOME");
    printRow(row, terminal);
    for (const RunningPhone& running : phones) {
        std::snprintf(row, sizeof row, "%-20s %7d %6d  %s", running.phone.port.c_str(),
                      running.updated, running.failed,
                      running.lastOutcome.empty() ? "-" : running.lastOutcome.c_str());
        printRow(row, terminal);
    }
}
