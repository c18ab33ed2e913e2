// Where the bench's record goes on Linux, and its paths as given: every process the bench
// starts works in the window's own folder.

#include <filesystem>

#include "BenchConfig.h"

std::string defaultBenchRecordPath(const std::string& dir)
{
    return (std::filesystem::path(dir) / "q7n4-bench.csv").string();
}

std::string benchStationPath(const std::string& path)
{
    return path;
}
