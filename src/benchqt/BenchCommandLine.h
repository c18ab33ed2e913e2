#pragma once

// q7n4-bench [--dir DIR] [--record FILE] [--start] [PORT...]: the station's options, and
// --start to start every slot as the window opens. The line is read by the command
// line's own parser (parseBenchCommandLine), and the station made from it by
// benchStationConfig (BenchConfig.h), as the Windows bench window does.

const char* benchUsage();
