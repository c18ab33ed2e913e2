#pragma once

// The station's flasher processes, one per port: started with their standard output and
// error on a pipe, heard line by line, asked to cancel as their own Ctrl-C would, and
// ended with their exit status and the CPU they used. One implementation per platform.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class FlasherProcesses
{
  public:
    FlasherProcesses();
    ~FlasherProcesses();
    FlasherProcesses(const FlasherProcesses&) = delete;
    FlasherProcesses& operator=(const FlasherProcesses&) = delete;

    // Starts `program` with `arguments` (without the program's own name) for `slot`;
    // false with `problem` set when it cannot be started.
    bool start(std::size_t slot, const std::string& program,
               const std::vector<std::string>& arguments, std::string& problem);

    // What came from one flasher: bytes of its output, or its end (output closed and
    // process gone) with its exit status and CPU seconds (user and system).
    struct Heard {
        std::size_t slot = 0;
        std::string bytes;
        bool ended = false;
        int exitStatus = -1;
        double cpuSeconds = 0;
    };
    // Waits at most `period` for anything from any running flasher; all that came.
    std::vector<Heard> wait(std::chrono::milliseconds period);

    // Each running flasher cancels as its own Ctrl-C would: outcome line, port released.
    void cancelAll();

  private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
};

// The program that updates each phone: Q7N4_FLASH_PROGRAM when set (tests), else the
// running program itself (q7n4-flash --ports) or the q7n4-flash beside it (q7n4-station).
std::string flasherProgramPath(bool self, const char* argv0);
