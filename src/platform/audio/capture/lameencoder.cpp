// The lame encoder process and its input pipe.
#include "platform/audio/capture/lameencoder.h"

#include "platform/base/ascii.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace wavelark::audio::capture {

namespace {

constexpr auto ExitPollInterval = std::chrono::milliseconds(10);

// A write to an encoder that died must fail with EPIPE, not kill the program.
// Only the default disposition is replaced: a handler the program installed
// stays.
void ignoreSigpipe()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGPIPE, &ignore, nullptr);
        }
    });
}

void putLe32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putLe16(std::string& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// A canonical 44-byte WAV header for 16-bit PCM whose length is not known
// yet: both sizes at their maximum, which lame reads as "until the input ends".
std::string wavHeader(std::uint32_t frequency, std::uint32_t channels)
{
    constexpr std::uint32_t UnknownSize = 0xFFFFFFFF;
    constexpr std::uint16_t BitsPerSample = 16;
    const auto blockAlign = static_cast<std::uint16_t>(channels * BitsPerSample / 8);
    std::string h = "RIFF";
    putLe32(h, UnknownSize);
    h += "WAVEfmt ";
    putLe32(h, 16);
    putLe16(h, 1); // PCM
    putLe16(h, static_cast<std::uint16_t>(channels));
    putLe32(h, frequency);
    putLe32(h, frequency * blockAlign);
    putLe16(h, blockAlign);
    putLe16(h, BitsPerSample);
    h += "data";
    putLe32(h, UnknownSize);
    return h;
}

std::string executableFolder()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// posix_spawn attributes and file actions, released on every path.
class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
};

} // namespace

std::vector<std::string> splitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false; // also true for "" so it gives an empty argument
    bool quoted = false;
    for (const char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inArgument)
                args.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else {
            current.push_back(c);
            inArgument = true;
        }
    }
    if (inArgument)
        args.push_back(std::move(current));
    return args;
}

std::string encoderProgram(const std::string& firstArgument)
{
    if (toLowerAscii(firstArgument) != "lame.exe")
        return firstArgument;
    const std::string beside = executableFolder() + "lame";
    if (beside != "lame" && ::access(beside.c_str(), X_OK) == 0)
        return beside;
    return "lame";
}

std::unique_ptr<LameEncoder> LameEncoder::start(const std::string& commandLine, std::uint32_t frequency,
                                                std::uint32_t channels)
{
    std::vector<std::string> args = splitCommandLine(commandLine);
    if (args.empty())
        return nullptr;
    args[0] = encoderProgram(args[0]);
    ignoreSigpipe();

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return nullptr;
    const int readEnd = pipeEnds[0];
    const int writeEnd = pipeEnds[1];

    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, readEnd, STDIN_FILENO);
    // lame reports progress on stderr; the program's own output stays clean.
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The encoder starts with default signal handling, and in its own process
    // group so a Ctrl+C at the terminal reaches only us: we then close its
    // input and it finishes the file instead of dying mid-frame.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setflags(
        &setup.attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP));

    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ);
    ::close(readEnd);
    if (rc != 0) {
        ::close(writeEnd);
        return nullptr;
    }
    // Our end never blocks: writes wait in poll() with a bound instead.
    ::fcntl(writeEnd, F_SETFL, ::fcntl(writeEnd, F_GETFL) | O_NONBLOCK);

    std::unique_ptr<LameEncoder> encoder(new LameEncoder(pid, writeEnd));
    const std::string header = wavHeader(frequency, channels);
    if (!encoder->write(header.data(), header.size()))
        return nullptr;
    return encoder;
}

LameEncoder::LameEncoder(pid_t pid, int input) : m_input(input), m_inputOpen(true), m_pid(pid)
{}

LameEncoder::~LameEncoder()
{
    stop();
}

bool LameEncoder::write(const void* data, std::size_t length)
{
    std::lock_guard lock(m_writeMutex);
    if (m_input < 0)
        return false;
    if (writeAll(static_cast<const char*>(data), length))
        return true;
    closeInput();
    return false;
}

bool LameEncoder::writeAll(const char* data, std::size_t length)
{
    const auto deadline = std::chrono::steady_clock::now() + WriteTimeout;
    while (length > 0) {
        const ssize_t n = ::write(m_input, data, length);
        if (n > 0) {
            data += n;
            length -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false; // EPIPE: the encoder has gone
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{m_input, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

void LameEncoder::closeInput()
{
    if (m_input >= 0)
        ::close(m_input);
    m_input = -1;
    m_inputOpen = false;
}

bool LameEncoder::running()
{
    std::lock_guard lock(m_processMutex);
    if (m_exited || m_pid <= 0)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid || (r < 0 && errno == ECHILD))
        m_exited = true;
    return !m_exited;
}

bool LameEncoder::active()
{
    return m_inputOpen && running();
}

void LameEncoder::stop()
{
    {
        std::lock_guard lock(m_writeMutex);
        closeInput();
    }
    std::lock_guard lock(m_processMutex);
    if (m_exited || m_pid <= 0)
        return;
    // End of input makes lame flush its last frames and write the tag; give
    // it time for that, then make sure it goes.
    const auto deadline = std::chrono::steady_clock::now() + StopTimeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid || (r < 0 && errno != EINTR)) {
            m_exited = true;
            return;
        }
        std::this_thread::sleep_for(ExitPollInterval);
    }
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_exited = true;
}

} // namespace wavelark::audio::capture
