// Where the bench's settings live on Linux, and how they are written.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FileReplace.h"
#include "StationCore.h"

namespace
{

// Makes the folder and those above it; true when it exists afterwards.
bool makeFolders(const std::string& folder)
{
    // An empty name, a successful mkdir or an existing entry all count as done; only ENOENT, a
    // missing parent, is worth a retry.
    if (folder.empty() || mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT)
        return false;
    // The parents are made first, recursively. For "/a/b/c" with only "/" present, mkdir fails for
    // c and b, "/a" is made, then "/a/b", then "/a/b/c"; slash > 0 stops the climb at the root.
    const std::size_t slash = folder.rfind('/');
    return slash != std::string::npos && slash > 0 && makeFolders(folder.substr(0, slash)) &&
           (mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST);
}

} // namespace

std::string defaultBenchSettingsPath()
{
    // Each variable is used only when it names an absolute path; with neither, there is no
    // settings file.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/q7n4/bench.conf";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.config/q7n4/bench.conf";
    return {};
}

// Writes the text to "path.new", flushes and syncs it to disk, then renames it over path. A reader
// therefore sees either the old file or the new one whole, never a half-written one.
bool replaceFileWith(const std::string& path, const std::string& text, std::string& problem)
{
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && !makeFolders(path.substr(0, slash))) {
        problem = "cannot make the folder of " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string fresh = path + ".new";
    std::FILE* file = std::fopen(fresh.c_str(), "wb");
    bool ok = file != nullptr;
    if (ok) {
        ok = std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
             std::fflush(file) == 0 && fsync(fileno(file)) == 0;
        // fclose runs even after a failed write, and its own failure also fails the whole write.
        ok = std::fclose(file) == 0 && ok;
    }
    // On any failure the ".new" file is removed, and `problem` gets the system's text for the last
    // errno.
    if (!ok || std::rename(fresh.c_str(), path.c_str()) != 0) {
        problem = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(fresh.c_str());
        return false;
    }
    return true;
}
