/*
 * Fills a StationConfig for a bench window from its parsed options: the flasher beside the
 * program, continuous runs with cable discovery, a firmware check required, and a record path
 * given a default when none is named.
 */
#include "BenchConfig.h"

#include "FlasherSupervision.h"

StationConfig benchStationConfig(const FlashOptions& options, const char* program, int language)
{
    StationConfig config;
    config.flasherProgram = flasherPath(FlasherChoice::beside, program);
    config.dir = benchStationPath(options.dir);
    config.ports = options.ports;
    config.discoverCables = true;
    config.continuous = true;
    config.recordPath = options.record.empty() ? defaultBenchRecordPath(config.dir)
                                               : benchStationPath(options.record);
    config.settingsPath = defaultBenchSettingsPath();
    config.requireFirmwareCheck = true;
    config.language = language;
    return config;
}
