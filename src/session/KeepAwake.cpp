/*
 * Gives the reason shown for holding off sleep, Chinese for language 1 and English otherwise, and
 * reports whether a download is running.
 */
#include "KeepAwake.h"

#include "download.h"

// Any language other than 1, not only 0, gets the English reason.
const char* keepAwakeReason(int language)
{
    return language == 1 ? "手機韌體更新中,請勿關機或進入睡眠"
                         : "A phone's firmware is being updated";
}

bool sessionEndWouldBreakUpdate()
{
    // Reads the download engine's shared counter; any nonzero value counts as a download in
    // progress.
    return download_in_progress.load() != 0;
}
