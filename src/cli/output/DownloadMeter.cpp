/*
 * Maps the engine's block-start progress values onto the enabled blocks of the loaded image's
 * table. The constructor numbers those blocks and sums their sizes once, and blockStarted turns
 * each start into a position, a byte count, a rate and a time left.
 */
#include "DownloadMeter.h"

#include "download.h"
#include "image.h"
#include "progress_values.h"

DownloadMeter::DownloadMeter() : ordinalOfTableIndex_(MAX_CODE_BLOCKS, 0)
{
    for (uint32_t index = 0; index < code_block_count && index < MAX_CODE_BLOCKS; ++index) {
        if (code_blocks[index].enabled == 0)
            continue;
        bytesBefore_.push_back(bytesTotal_);
        // Ordinals start at 1, so that 0 in this table can mean a block that is not sent.
        ordinalOfTableIndex_[index] = static_cast<int>(bytesBefore_.size());
        areaBytes_ += code_blocks[index].size;
        // A blank block goes as its fill status alone.
        if (block_fill_status(code_blocks[index]) == DL_BLOCK_DATA)
            bytesTotal_ += code_blocks[index].size;
    }
}

bool DownloadMeter::blockStarted(int32_t progressValue, clock::time_point now,
                                 BlockProgress& progress)
{
    if (progressValue < PROGRESS_FIRST_BLOCK || progressValue > PROGRESS_LAST_BLOCK)
        return false;
    // The offset from the first block value is the table index, and a disabled block maps to 0.
    const int ordinal = ordinalOfTableIndex_[progressValue - PROGRESS_FIRST_BLOCK];
    if (ordinal == 0)
        return false;
    if (!started_) {
        started_ = true;
        firstBlockAt_ = now;
    }
    progress.block = ordinal;
    progress.blocks = blocks();
    progress.bytesDone = bytesBefore_[ordinal - 1];
    progress.bytesTotal = bytesTotal_;
    const double seconds = std::chrono::duration<double>(now - firstBlockAt_).count();
    // The rate counts only the bytes of the blocks before this one, since the first block began.
    // At the first block both are 0, so the rate is 0 and the time left is -1. With 4 MiB done
    // after 2 s out of 10 MiB, 2 MiB/s leaves 3 s.
    progress.bytesPerSecond = seconds > 0 ? progress.bytesDone / seconds : 0;
    progress.secondsLeft = progress.bytesPerSecond > 0
                               ? (bytesTotal_ - progress.bytesDone) / progress.bytesPerSecond
                               : -1;
    return true;
}
