// Running the real wavelark executable headless against local stations:
// songs made with sox and lame, icysongs.py serving them with titles at
// exact places, a program folder of its own per run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

namespace wavelark::test {

namespace fs = std::filesystem;

// Four songs of four seconds, 128 kbit/s CBR, no tags, each its own tone.
// Made once per test program.
const std::vector<fs::path>& songFiles();

// icysongs.py on a free loopback port.
class SongStation {
public:
    explicit SongStation(const std::vector<std::string>& extraArgs = {}, std::vector<fs::path> songs = songFiles());
    std::string url(const std::string& path = "/stream") const;
    // Song k (from 1) exactly as sent between its title's block and the next.
    std::string songBytes(int k) const;
    // What a client gets before the first title's block: the end of the
    // last song, one metadata interval long.
    std::string leadIn() const;
    // The request lines the server has seen, in order.
    std::vector<std::string> requests() const;
    // The request lines of the connections the client has closed, as the
    // server noticed (at its next write), in order.
    std::vector<std::string> closed() const;
    // Where a station started with --drop-after broke, once it has: the
    // song (from 1), how many of its bytes came before the break, where the
    // next connection starts in it, and the first whole frame from there.
    struct Gap {
        int song = 0;
        std::size_t kept = 0;
        std::size_t resume = 0;
        std::size_t frame = 0;
    };
    std::optional<Gap> gap() const;

private:
    TempDir m_dir;
    int m_port = 0;
    std::size_t m_metaint = 8192;
    int m_songCount = 0;
    std::vector<std::string> logLines(const std::string& prefix) const;

    ChildProcess m_server;
};

// A program folder with Wavelark.ini and servers.lst.
class AppHome {
public:
    // `options`: keys of section "Main Options"; "Music Dir" defaults to
    // the folder's "music".
    AppHome(std::map<std::string, std::string> options, const std::vector<std::string>& stations,
            const std::vector<std::string>& fixed = {});
    fs::path path() const { return m_dir.path(); }
    fs::path music() const { return m_dir.path() / "music"; }
    std::string settings() const { return readFile(m_dir.path() / "Wavelark.ini"); }
    std::string log() const { return readFile(m_dir.path() / "app.log"); }
    // Every file under the music folder: relative path -> content, without
    // the ID3v2 tag the recorder puts in front of a song.
    std::map<std::string, std::string> saved() const;
    // One file under the music folder as it is, tags and all.
    std::string savedFile(const std::string& name) const { return readFile(music() / name); }

private:
    TempDir m_dir;
};

// Who the program runs as: the tests' own user, or nobody:nogroup (through
// setpriv), to whom root's files of mode 600 or 000 are unreadable. For
// nobody, the program folder is opened to everyone first.
enum class RunAs { Tester, Nobody };

// Starts wavelark with `args` on `home` (its program folder, unless `env`
// names another as WAVELARK_HOME) and, unless `env` names them, with no
// display (it runs on the offscreen platform), no sound server (silent
// output) and no session bus.
ChildProcess startApp(const AppHome& home, const std::vector<std::string>& args,
                      std::map<std::string, std::string> env = {}, RunAs user = RunAs::Tester);

// The built program's folder: wavelark, wavelark-record and servers.lst.
fs::path programFolder();

// startApp() with another executable than the built wavelark.
ChildProcess startProgram(const fs::path& program, const AppHome& home, const std::vector<std::string>& args,
                          std::map<std::string, std::string> env = {}, RunAs user = RunAs::Tester);

// The ID3v1 tag the recorder appends for a song.
std::string id3v1(const std::string& song, const std::string& artist);

// The value of `key` in an ini text, or nullopt-like "<missing>".
std::string iniValue(const std::string& text, const std::string& key);

// An X server of the test's own: Xvfb picks a free display itself and writes
// its number to standard output (the log), so test runs that start servers
// at the same moment never end up sharing one. Without -noreset the server
// resets when its last client leaves (the readiness probe), and the program
// connecting just then is turned away. Empty when none started.
std::optional<std::string> startXvfb(ChildProcess& xvfb, const fs::path& log);

constexpr auto RunTimeout = std::chrono::seconds(90);

} // namespace wavelark::test
