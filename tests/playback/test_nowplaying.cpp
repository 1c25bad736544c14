// What plays, read off the real player's display calls: through a station's
// status texts to its titles, a stream without titles, a pause, and a
// station that cannot be reached. The texts the program shows while it
// opens a station must never pass for a song.
#include <gtest/gtest.h>

#include <set>

#include "core/nowplayingdisplay.h"
#include "playback/harness/logicharness.h"
#include "playback/volume.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;
using State = NowPlaying::State;

// icysongs.py with two songs of three seconds, "Artist 1 - Song 1" and
// "Artist 2 - Song 2".
class TitledStation {
public:
    TitledStation() : m_port(freeLoopbackPort())
    {
        const auto one = testSong(330, 3);
        const auto two = testSong(550, 3);
        m_server = ChildProcess({"python3", std::string(WAVELARK_TEST_TOOLS) + "/icysongs.py", std::to_string(m_port),
                                 one.string(), two.string(), "--metaint", "4000", "--expect", (m_dir / "x").string()},
                                {}, m_dir / "server.log");
        m_ok = waitUntil([this] { return std::filesystem::exists(m_dir / "x" / "ready"); }, 20s);
    }
    bool ok() const { return m_ok; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/songs"; }

private:
    TempDir m_dir;
    int m_port;
    ChildProcess m_server;
    bool m_ok = false;
};

class FollowingPlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pulseServer().ok()) << "no private PulseAudio";
        logic.radio->setDisplay(&following);
        following.setListener([this](const NowPlaying& now) { seen.push_back(now); });
        logic.writeSettings({"Buffer=1", "TimeOut=3"});
    }

    // The distinct titles taken for songs, in order.
    std::vector<std::string> songTitles() const
    {
        std::vector<std::string> titles;
        for (const auto& now : seen) {
            if (!now.title.empty() && (titles.empty() || titles.back() != now.title))
                titles.push_back(now.title);
        }
        return titles;
    }

    Logic logic;
    NowPlayingDisplay following{logic.display, [this] { return logic.currentSource(); }};
    std::vector<NowPlaying> seen;
};

TEST_F(FollowingPlayer, AStationsTitlesAndNothingElseAreSongs)
{
    TitledStation station;
    ASSERT_TRUE(station.ok());
    logic.writeList({}, {"Titled=" + station.url()});
    ASSERT_TRUE(logic.start());
    logic.tuner().playByIndex(0);

    ASSERT_TRUE(runUntil([&] { return songTitles().size() >= 3; }, 30s)) << logic.display.dump();
    const std::set<std::string> songs{"Artist 1 - Song 1", "Artist 2 - Song 2"};
    for (const auto& title : songTitles())
        EXPECT_TRUE(songs.count(title)) << "taken for a song: " << title << "\n" << logic.display.dump();
    // The opening went through its status texts, none of them a song.
    bool opened = false;
    for (const auto& now : seen)
        opened = opened || (now.state == State::Opening && now.titleLine == "buffering..");
    EXPECT_TRUE(opened) << logic.display.dump();

    const NowPlaying& now = following.now();
    EXPECT_EQ(now.state, State::Playing);
    EXPECT_EQ(now.station, "Titled");
    EXPECT_TRUE(now.artist == "Artist 1" || now.artist == "Artist 2") << now.artist;
    EXPECT_EQ(now.song, "Song" + now.artist.substr(6));
    EXPECT_EQ(now.address, station.url());
    EXPECT_EQ(now.bitRate, 128);

    // Mute pauses the stream; the state follows the button.
    logic.radio->volume().toggleMute();
    EXPECT_TRUE(following.now().paused);
    logic.radio->volume().toggleMute();
    EXPECT_FALSE(following.now().paused);
}

TEST_F(FollowingPlayer, AStreamWithoutTitlesPlaysWithoutASong)
{
    HttpServer http;
    ASSERT_TRUE(http.ok());
    const auto song = testSong(440, 5, "Plain", "Band");
    const std::string url = http.put("plain.mp3", readFile(song));
    logic.writeList({}, {"Plain=" + url});
    ASSERT_TRUE(logic.start());
    logic.tuner().playByIndex(0);
    ASSERT_TRUE(runUntil([&] { return following.now().state == State::Playing; }, 30s)) << logic.display.dump();
    const auto playing = std::chrono::steady_clock::now();
    EXPECT_TRUE(following.now().title.empty()) << following.now().title;
    EXPECT_EQ(following.now().titleLine, url);

    // The file came in whole at once; the title line stays on its address
    // while its five seconds play and says so once they have.
    ASSERT_TRUE(runUntil([&] { return logic.display.title() == "not playing"; }, 30s)) << logic.display.dump();
    EXPECT_GE(std::chrono::steady_clock::now() - playing, 4s) << logic.display.dump();
    EXPECT_EQ(following.now().state, State::Idle);
    EXPECT_TRUE(songTitles().empty());
}

TEST_F(FollowingPlayer, AStationThatCannotBeReachedNeverPlays)
{
    logic.writeList({}, {"Gone=http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/live"});
    ASSERT_TRUE(logic.start());
    logic.tuner().playByIndex(0);
    ASSERT_TRUE(runUntil([&] { return logic.idle() && logic.display.title() == "not playing"; }, 30s))
        << logic.display.dump();
    for (const auto& now : seen)
        EXPECT_NE(now.state, State::Playing) << now.titleLine;
    EXPECT_EQ(following.now().state, State::Idle);
}

} // namespace
} // namespace wavelark::test
