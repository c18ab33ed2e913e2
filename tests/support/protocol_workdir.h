#pragma once

// Test support for the phone protocol: a private working directory per test (the
// port links COMn and "program.log" live there), a fixed log clock and a recorder
// of progress values.

#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "download.h"

// Creates a fresh directory under $TMPDIR, makes it the working directory, and
// on destruction goes back and removes it with everything in it.
class protocol_workdir
{
  public:
    protocol_workdir()
    {
        char previous[PATH_MAX];
        if (::getcwd(previous, sizeof previous) != nullptr)
            previous_ = previous;
        const char* base = ::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr ? base : "/tmp") + "/q7n4-protocol-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) != nullptr)
            path_ = name.data();
        if (!path_.empty() && ::chdir(path_.c_str()) != 0)
            path_.clear();
    }
    ~protocol_workdir()
    {
        if (!previous_.empty() && ::chdir(previous_.c_str()) != 0)
            return;
        if (!path_.empty()) {
            const std::string command = "rm -rf '" + path_ + "'";
            if (std::system(command.c_str()) != 0)
                return;
        }
    }
    protocol_workdir(const protocol_workdir&) = delete;
    protocol_workdir& operator=(const protocol_workdir&) = delete;

    bool ready() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

  private:
    std::string previous_;
    std::string path_;
};

inline bool file_exists(const std::string& name)
{
    return ::access(name.c_str(), F_OK) == 0;
}

inline std::string read_text_file(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// 5 March 2007, 09:04:07.
inline log_time fixed_log_time()
{
    return {2007, 3, 5, 9, 4, 7};
}

// Progress values as the engine reports them, from whichever thread.
class progress_recorder
{
  public:
    static void record(int32_t value)
    {
        std::lock_guard<std::mutex> lock(mutex());
        values().push_back(value);
    }
    static void clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        values().clear();
    }
    static std::vector<int32_t> taken()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return values();
    }

  private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<int32_t>& values()
    {
        static std::vector<int32_t> v;
        return v;
    }
};
