#pragma once

// Where a download stands when a block starts: its place among the blocks that go to
// the phone, the data bytes sent before it (a blank block sends none), the rate so far
// and the time left.

#include <chrono>
#include <cstdint>
#include <vector>

struct BlockProgress {
    int block = 0;  // 1-based among the blocks sent
    int blocks = 0; // how many are sent
    uint64_t bytesDone = 0;
    uint64_t bytesTotal = 0;
    double bytesPerSecond = 0; // 0 until a block has gone
    double secondsLeft = -1;   // -1 while the rate is unknown
};

class DownloadMeter
{
  public:
    using clock = std::chrono::steady_clock;

    // The blocks of the loaded image's table that go to the phone, with their sizes.
    DownloadMeter();

    // For the engine's progress value of a block start (1..256); false for any other.
    bool blockStarted(int32_t progressValue, clock::time_point now, BlockProgress& progress);
    int blocks() const { return static_cast<int>(bytesBefore_.size()); }
    uint64_t bytesTotal() const { return bytesTotal_; }
    // The bytes of the image's area that the blocks sent cover, blank blocks included:
    // what the update writes into the phone. The rest of the image is not written.
    uint64_t areaBytes() const { return areaBytes_; }

  private:
    std::vector<int> ordinalOfTableIndex_; // 0 for a block that is not sent
    std::vector<uint64_t> bytesBefore_;    // data bytes before each block, per ordinal
    uint64_t bytesTotal_ = 0;
    uint64_t areaBytes_ = 0;
    bool started_ = false;
    clock::time_point firstBlockAt_{};
};
