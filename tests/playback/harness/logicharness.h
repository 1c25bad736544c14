// The pieces the headless end-to-end tests of the program's logic share: the
// Qt event loop run until a condition holds, a program folder in a temporary
// directory, the logic hub with a recording display and a real audio engine,
// one private PulseAudio per test program, a plain HTTP server for
// playlists and pages, and a port that accepts connections but never answers.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "platform/audio/audioengine.h"
#include "playback/player.h"
#include "sources/playrequest.h"
#include "stations/tuner.h"
#include "support/eventloop.h"
#include "support/fakedisplay.h"
#include "support/icecastserver.h"
#include "support/process.h"
#include "support/pulseserver.h"

namespace wavelark::test {

// One private sound server for the whole test program, made on first use
// (before any engine connects).
inline PulseServer& pulseServer()
{
    static PulseServer server;
    return server;
}

// The program's logic as the program wires it, with a FakeDisplay for the
// windows and a program folder of its own. The engine is a real one unless
// the test hands in a subclass.
class Logic {
public:
    explicit Logic(std::unique_ptr<audio::AudioEngine> engine = std::make_unique<audio::AudioEngine>())
        : m_engine(std::move(engine))
    {
        const std::string folder = m_dir.path().string() + "/";
        paths = {folder, folder + "Wavelark.ini", folder + "buffer.mp3"};
        radio = std::make_unique<Application>(*m_engine, paths);
        radio->setDisplay(&display);
        // Loopback is all these tests need; the machine may have no other network.
        radio->playRequest().isInternetConnected = [] { return true; };
    }
    ~Logic()
    {
        if (m_started)
            radio->close();
    }
    Logic(const Logic&) = delete;
    Logic& operator=(const Logic&) = delete;

    std::filesystem::path folder() const { return m_dir.path(); }
    std::filesystem::path file(const std::string& name) const { return m_dir.path() / name; }

    // Writes the settings file: `lines` are "Key=Value" lines of "Main Options".
    void writeSettings(const std::vector<std::string>& lines) const
    {
        std::string text = "[Main Options]\n";
        for (const auto& l : lines)
            text += l + "\n";
        writeFile(paths.settingsPath, text);
    }
    // Writes a station list file (the default "servers.lst" unless named).
    void writeList(const std::vector<std::string>& fixed, const std::vector<std::string>& servers,
                   const std::string& name = "servers.lst") const
    {
        std::string text = "[Fixed List]\n";
        for (const auto& e : fixed)
            text += e + "\n";
        text += "[Server List]\n";
        for (const auto& e : servers)
            text += e + "\n";
        writeFile(file(name), text);
    }

    // start; a logic that started is closed at the end of the test.
    bool start(const std::vector<std::string>& arguments = {})
    {
        m_started = radio->start(arguments);
        return m_started;
    }
    void close()
    {
        radio->close();
        m_started = false;
    }

    Player& player() { return radio->player(); }
    Tuner& tuner() { return radio->tuner(); }
    PlayRequest& playRequest() { return radio->playRequest(); }
    audio::AudioEngine& engine() { return *m_engine; }
    std::string currentSource() { return player().currentSource(); }
    // No opening is under way: the player thread has finished its run
    // (connected, or failed) and the window has taken its result.
    bool idle() { return !player().opening(); }

private:
    TempDir m_dir;
    std::unique_ptr<audio::AudioEngine> m_engine;
    bool m_started = false;

public:
    ProgramPaths paths;
    FakeDisplay display;
    std::unique_ptr<Application> radio;
};

// python3 -m http.server on a free loopback port, serving a folder of its own.
class HttpServer {
public:
    HttpServer()
        : m_port(freeLoopbackPort()),
          m_process({"python3", "-m", "http.server", std::to_string(m_port), "--bind", "127.0.0.1", "--directory",
                     m_dir.path().string()},
                    {}, m_log.path() / "http.log")
    {
        m_ok = waitUntil([this] { return loopbackPortAccepts(m_port); }, std::chrono::seconds(20));
    }
    bool ok() const { return m_ok; }
    int port() const { return m_port; }
    const std::filesystem::path& folder() const { return m_dir.path(); }
    std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(m_port) + "/" + name; }
    // Puts a document on the server; returns its address.
    std::string put(const std::string& name, const std::string& content) const
    {
        const auto path = m_dir.path() / name;
        std::filesystem::create_directories(path.parent_path());
        writeFile(path, content);
        return url(name);
    }

private:
    TempDir m_dir;
    TempDir m_log;
    int m_port;
    ChildProcess m_process;
    bool m_ok = false;
};

// A loopback port whose connections the kernel accepts (into the backlog)
// but nobody ever answers: a server that stalls before its first byte.
class SilentPort {
public:
    SilentPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(m_fd, 16) == 0 && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_port = ntohs(addr.sin_port);
    }
    ~SilentPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int port() const { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace wavelark::test
