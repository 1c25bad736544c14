// Child processes for tests: started without a shell, stopped by PID when the
// owner goes out of scope. Plus free loopback ports and temporary folders.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace wavelark::test {

class ChildProcess {
public:
    ChildProcess() = default;
    // Starts `argv` (argv[0] looked up on PATH) with `env` added to the
    // environment; stdout and stderr go to `logFile` when given.
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                 const std::filesystem::path& logFile = {});
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool running();
    // Waits for the exit; returns the exit code, or -1 on time-out (the
    // process is then left running) or when killed by a signal.
    int wait(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL after `grace`.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
    int signal(int sig);

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

// A port on 127.0.0.1 that nothing listens on right now.
int freeLoopbackPort();

// A fresh folder (mode 700) removed with everything in it when destroyed.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// The one wait of the tests: checks `predicate` until it holds or `timeout`
// passes (false then), calling `between` after each check that fails. A
// test never sleeps for a guessed time instead.
template <typename Predicate, typename Between>
bool waitUntil(Predicate predicate, std::chrono::milliseconds timeout, Between between)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        between();
    }
    return true;
}

// Polls `predicate` every 20 ms until it holds or `timeout` passes. Threads
// with a Qt event loop use runUntil (support/eventloop.h), which runs it.
template <typename Predicate>
bool waitUntil(Predicate predicate, std::chrono::milliseconds timeout)
{
    return waitUntil(predicate, timeout, [] {
        struct timespec ts {
            0, 20 * 1000 * 1000
        };
        nanosleep(&ts, nullptr);
    });
}

// Runs a command to its end (no shell); returns its exit code, output in `out`.
int runCommand(const std::vector<std::string>& argv, std::string* out = nullptr,
               const std::map<std::string, std::string>& env = {});

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

} // namespace wavelark::test
