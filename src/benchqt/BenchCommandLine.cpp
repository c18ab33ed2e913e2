/*
 * Gives the bench program's usage text: one line per option, with each option's default.
 */
#include "BenchCommandLine.h"

const char* benchUsage()
{
    return "usage: q7n4-bench [--dir DIR] [--record FILE] [--start] [PORT...]\n"
           "  --dir DIR      the folder with the firmware file and boot921.hex (default: .)\n"
           "  --record FILE  a line per attempt appended (CSV; JSON lines for .jsonl)\n"
           "                 (default: q7n4-bench.csv in DIR)\n"
           "  --start        start every slot as the window opens\n"
           "  PORT...        ports to give a slot each, beside the phone cables found\n";
}
