// Finding the program folder on Linux.
#include "platform/programfolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace wavelark {

namespace {

namespace fs = std::filesystem;

constexpr const char* StarterListName = "servers.lst";

std::string withTrailingSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string homeFolder()
{
    std::string home = environment("HOME");
    if (!home.empty())
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/tmp";
}

// Creates the folder (and its parents) when missing; a failure shows later,
// when a file in it cannot be written, which the callers handle silently.
void ensureFolder(const std::string& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
}

std::string configFolder()
{
    // The XDG base directory rules ignore a relative XDG_CONFIG_HOME.
    std::string base = environment("XDG_CONFIG_HOME");
    if (base.empty() || base.front() != '/')
        base = withTrailingSlash(homeFolder()) + ".config";
    return withTrailingSlash(base) + "wavelark/";
}

} // namespace

std::string executableFolder()
{
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return withTrailingSlash(exe.parent_path().string());
}

std::string exeFolder()
{
    std::string home = environment("WAVELARK_HOME");
    if (!home.empty()) {
        // Absolute, so that paths built on it stay right after a change of
        // working folder.
        std::error_code error;
        const fs::path absolute = fs::absolute(home, error);
        if (!error)
            home = absolute.string();
        ensureFolder(home);
        return withTrailingSlash(home);
    }
    const std::string exe = executableFolder();
    if (!exe.empty() && ::access(exe.c_str(), W_OK) == 0)
        return exe;
    const std::string config = configFolder();
    ensureFolder(config);
    return config;
}

std::string bufferFilePath()
{
    return exeFolder() + "buffer.mp3";
}

std::string settingsFilePath()
{
    return exeFolder() + "Wavelark.ini";
}

bool installStarterList()
{
    const fs::path target = fs::path(exeFolder()) / StarterListName;
    std::error_code error;
    if (fs::exists(target, error))
        return true;
    const std::string exe = executableFolder();
    if (exe.empty())
        return false;
    const fs::path starter = fs::path(exe) / StarterListName;
    if (!fs::is_regular_file(starter, error))
        return false;
    // skip_existing: a list that appeared meanwhile is still never replaced.
    fs::copy_file(starter, target, fs::copy_options::skip_existing, error);
    return !error && fs::exists(target, error);
}

} // namespace wavelark
