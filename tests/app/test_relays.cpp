// A station's playlist listing several relays, in the real program: the
// first relay that answers plays and is recorded, and a playlist none of
// whose relays answers ends an unattended run as a station that cannot be
// played.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/appfixture.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;

// python3 -m http.server on a free loopback port, serving a folder.
class PlaylistServer {
public:
    PlaylistServer() : m_port(freeLoopbackPort())
    {
        writeFile(m_dir / "ready", "");
        m_server = ChildProcess({"python3", "-m", "http.server", std::to_string(m_port), "--bind", "127.0.0.1",
                                 "--directory", m_dir.path().string()},
                                {}, m_log / "http.log");
        m_ok = waitUntil([this] { return runCommand({"curl", "-sf", "-o", "/dev/null", url("ready")}) == 0; }, 20s);
    }
    bool ok() const { return m_ok; }
    std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(m_port) + "/" + name; }
    std::string put(const std::string& name, const std::string& content) const
    {
        writeFile(m_dir / name, content);
        return url(name);
    }

private:
    TempDir m_dir;
    TempDir m_log;
    int m_port;
    ChildProcess m_server;
    bool m_ok = false;
};

std::string plsOf(const std::vector<std::string>& relays)
{
    std::string pls = "[playlist]\r\nNumberOfEntries=" + std::to_string(relays.size()) + "\r\n";
    for (std::size_t i = 0; i < relays.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        pls += "File" + n + "=" + relays[i] + "\r\nTitle" + n + "=Relay " + n + "\r\nLength" + n + "=-1\r\n";
    }
    return pls + "Version=2\r\n";
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST(Relays, FirstRelayThatAnswersPlays)
{
    PlaylistServer http;
    ASSERT_TRUE(http.ok()) << "no HTTP server";
    SongStation station({"--speed", "2", "--burst", "16384", "--metaint", "2048"});
    // Nothing listens there: the connection is refused.
    const std::string refused = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/live";
    // An answer that is no audio at all: the stream cannot be decoded.
    const std::string noise = http.put("noise.mp3", std::string(64 * 1024, 'x'));

    struct Case {
        const char* name;
        std::vector<std::string> relays;
        int status;
        bool plays;
    };
    const Case cases[] = {
        {"a refused relay, then the station", {refused, station.url()}, 0, true},
        {"a refused and an undecodable relay, then the station", {refused, noise, station.url()}, 0, true},
        {"no relay answers", {refused, noise}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = station.requests().size();
        AppHome home({{"Meta", "1"}, {"TimeOut", "5"}}, {http.put("radio.pls", plsOf(c.relays))});
        ChildProcess app = startApp(home, {"-s1", "-r1", "-n1", "-e1"});
        ASSERT_EQ(app.wait(RunTimeout), c.status) << home.log();

        const auto files = home.saved();
        if (c.plays) {
            ASSERT_EQ(files.size(), 1u) << home.log();
            // Nothing of the relays before it: the song as the station sent it.
            EXPECT_EQ(files.at("Artist 1 - Song 1.mp3"),
                      station.leadIn() + station.songBytes(1) + id3v1("Song 1", "Artist 1"));
            EXPECT_EQ(occurrences(home.log(), "Can't play the stream"), 0u) << home.log();
        } else {
            EXPECT_TRUE(files.empty()) << home.log();
            EXPECT_EQ(station.requests().size(), before);
            // Told once, for the station, not once for each relay.
            EXPECT_EQ(occurrences(home.log(), "Can't play the stream"), 1u) << home.log();
        }
    }
}

} // namespace
} // namespace wavelark::test
