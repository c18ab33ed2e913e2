/*
 * The constructor tries up to 100 random names under the base directory and keeps the first one it
 * manages to create, so an unusable base leaves the object not ready. enter() saves the current
 * working directory before switching into the scratch directory. The destructor first switches
 * back to that saved directory and only then removes the tree. The write and read helpers resolve
 * names through file(), so they work whether or not enter() was called.
 */
#pragma once

// A fresh directory for one test's files, removed with everything in it at the end.
// enter() makes it the working directory until the end of the test, for code that
// opens files by relative name. Portable: the Windows build's tests use it too.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

class scratch_dir
{
  public:
    // The base is looked up once per construction, so a change to TMPDIR affects only objects made
    // afterwards.
    explicit scratch_dir(const std::string& base = default_base())
    {
        std::random_device seed;
        std::mt19937_64 names(seed());
        // The loop ends at the first directory created; after 100 failed attempts path_ stays
        // empty and ready() reports false.
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const std::filesystem::path candidate =
                std::filesystem::path(base) /
                ("q7n4-image-" + std::to_string(names() % 1000000000));
            std::error_code error;
            // create_directory returns false for a name that already exists, so a clash with
            // another test simply moves on to the next random name, and the error_code overload
            // keeps failures from throwing.
            if (std::filesystem::create_directory(candidate, error))
                path_ = candidate.generic_string();
        }
    }
    ~scratch_dir()
    {
        std::error_code ignored;
        // When going back to the earlier directory fails, removal is skipped, so the tree that is
        // still the working directory is left in place.
        if (!previous_.empty()) {
            std::filesystem::current_path(previous_, ignored);
            if (ignored)
                return;
        }
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    static std::string default_base()
    {
        const char* tmpdir = std::getenv("TMPDIR");
        // An empty TMPDIR is treated as unset.
        if (tmpdir != nullptr && *tmpdir != '\0')
            return tmpdir;
        std::error_code error;
        const std::filesystem::path system_temp = std::filesystem::temp_directory_path(error);
        // Without a usable system temporary directory, the scratch directory is made inside the
        // current one.
        return error ? std::string(".") : system_temp.generic_string();
    }

    bool ready() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    bool enter()
    {
        std::error_code error;
        const std::filesystem::path previous = std::filesystem::current_path(error);
        // previous_ is set only once both the scratch path and the current directory are known, so
        // a failed enter() leaves the destructor with nothing to restore.
        if (path_.empty() || error)
            return false;
        previous_ = previous.string();
        std::filesystem::current_path(path_, error);
        return !error;
    }

    bool write(const std::string& name, const std::string& text) const
    {
        std::ofstream out(file(name), std::ios::binary);
        out << text;
        // The flush result is also false when the file could not be opened, so the caller learns
        // of either failure.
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
        // A missing or unreadable file yields an empty vector.
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::string path_;
    std::string previous_;
};
