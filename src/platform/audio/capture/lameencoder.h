// The MP3 encoder of input capture: the `lame` program started without a
// shell, fed a WAV header and 16-bit PCM on its standard input, writing the
// file its command line names.
//
// Lifecycle: start() spawns it; write() feeds blocks; stop() closes its input
// and waits (bounded) for it to finish the file, killing it only when it does
// not. The destructor stops it.
// Threads: write() from one feeding thread; active() and stop() from any.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

namespace wavelark::audio::capture {

// Splits a command line as Windows programs do: blanks separate arguments,
// double quotes group (and are removed), "" is an empty argument. Backslashes
// are ordinary characters: they are file-name characters here, never escapes.
std::vector<std::string> splitCommandLine(const std::string& commandLine);

// The program to start for a command line's first argument: "lame.exe" in any
// case means the `lame` beside the running executable when there is one, else
// `lame` on PATH; anything else is used as given.
std::string encoderProgram(const std::string& firstArgument);

class LameEncoder {
public:
    // How long one block may wait for room in the encoder's input before the
    // encoder counts as hung.
    static constexpr std::chrono::seconds WriteTimeout{5};
    // How long stop() lets the encoder finish its file before killing it.
    static constexpr std::chrono::seconds StopTimeout{10};

    // Starts the command line and writes the WAV header (16-bit PCM at
    // `frequency` with `channels`, length unknown). nullptr when the command
    // line is empty or the program cannot be started.
    static std::unique_ptr<LameEncoder> start(const std::string& commandLine, std::uint32_t frequency,
                                              std::uint32_t channels);
    ~LameEncoder();
    LameEncoder(const LameEncoder&) = delete;
    LameEncoder& operator=(const LameEncoder&) = delete;

    // Feeds PCM; false (and the input is closed) when the encoder has gone or
    // stopped taking data.
    bool write(const void* data, std::size_t length);
    // The process runs and its input is open.
    bool active();
    // Closes the input and waits for the process to exit.
    void stop();

    pid_t pid() const { return m_pid; }

private:
    LameEncoder(pid_t pid, int input);
    bool writeAll(const char* data, std::size_t length); // caller holds m_writeMutex
    void closeInput();                                   // caller holds m_writeMutex
    bool running();

    std::mutex m_writeMutex;
    int m_input = -1;
    std::atomic<bool> m_inputOpen{false};

    std::mutex m_processMutex;
    pid_t m_pid = -1;
    bool m_exited = false;
};

} // namespace wavelark::audio::capture
