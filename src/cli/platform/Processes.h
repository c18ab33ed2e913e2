#pragma once

// The station's flashers: one child process per port, its standard output and error
// through one pipe that the station reads without blocking.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class ChildProcess
{
  public:
    ChildProcess();
    ~ChildProcess(); // a child still running is left to end by itself
    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;

    // Starts words[0] with the words as its command line (words[0] its own name), its
    // output into the pipe; false with `error` set when it cannot be started.
    bool start(const std::vector<std::string>& words, std::string& error);
    // Whether its output can still bring something (started, and not yet at its end).
    bool outputOpen() const;

    enum class Output { some, none, ended };
    // What its output holds now, appended to `into`, without blocking: `ended` once
    // the output has closed (the child has ended or is about to), then reap() it.
    Output readOutput(std::string& into);

    // As the user's Ctrl-C would: the child's own cancel path (SIGTERM; on Windows a
    // Ctrl-Break to its process group).
    void cancel();
    // Ends the child outright (SIGKILL; TerminateProcess), for one that no longer answers
    // its cancel: its output then ends, and reap() follows.
    void kill();

    // Waits for the child's end: its exit status (128 + the signal's number when a signal
    // ended it), and the processor time it used, user and system, in seconds.
    int reap(double& cpuSeconds);

  private:
    friend void waitForOutput(const std::vector<ChildProcess*>& children,
                              std::chrono::milliseconds timeout);
    struct State;
    std::unique_ptr<State> state_;
};

// Waits until the output of any of the children has something (or has ended), at most
// `timeout`; returns early when a stop is requested (CancelWatch.h).
void waitForOutput(const std::vector<ChildProcess*>& children, std::chrono::milliseconds timeout);

// The path of the running program; `argv0` when the system does not say.
std::string runningProgramPath(const char* argv0);

// The program named `name` in the folder of `program` (on Windows with ".exe");
// `name` alone when `program` names no folder.
std::string programBeside(const std::string& program, const std::string& name);
