#pragma once

// A fresh directory for one test's files, removed with everything in it at the end.
// enter() makes it the working directory until the end of the test, for code that
// opens files by relative name.

#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class scratch_dir
{
  public:
    explicit scratch_dir(const std::string& base = default_base())
    {
        std::string pattern = base + "/q7n4-image-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) != nullptr)
            path_ = name.data();
    }
    ~scratch_dir()
    {
        if (!previous_.empty() && ::chdir(previous_.c_str()) != 0)
            return;
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    static std::string default_base()
    {
        const char* tmpdir = ::getenv("TMPDIR");
        return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    }

    bool ready() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    bool enter()
    {
        char previous[PATH_MAX];
        if (path_.empty() || ::getcwd(previous, sizeof previous) == nullptr)
            return false;
        previous_ = previous;
        return ::chdir(path_.c_str()) == 0;
    }

    bool write(const std::string& name, const std::string& text) const
    {
        std::ofstream out(file(name), std::ios::binary);
        out << text;
        return static_cast<bool>(out.flush());
    }
    bool write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(file(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out.flush());
    }
    std::vector<uint8_t> read(const std::string& name) const
    {
        std::ifstream in(file(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::string path_;
    std::string previous_;
};
