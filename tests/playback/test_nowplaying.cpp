// What plays, as the logic's now-playing model follows the real player:
// through a station's status texts to its titles, a stream without titles,
// a pause, and a station that cannot be reached. The texts the program
// shows while it opens a station must never pass for a song.
#include <gtest/gtest.h>

#include <set>

#include "playback/harness/logicharness.h"
#include "playback/nowplaying.h"
#include "playback/volume.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;
// Between choosing a station and its sound.
bool opening(const NowPlaying& now)
{
    return !now.playing() && now.state != PlayerState::Stopped;
}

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
        logic.radio->nowPlaying().subscribe([this](const NowPlaying& now, const NowPlaying&) { seen.push_back(now); });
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

    const NowPlaying& now() const { return logic.radio->nowPlaying().now(); }

    Logic logic;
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
        opened = opened || (opening(now) && now.titleLine == "buffering..");
    EXPECT_TRUE(opened) << logic.display.dump();

    const NowPlaying& playing = now();
    EXPECT_EQ(playing.state, PlayerState::Playing);
    EXPECT_EQ(playing.station, "Titled");
    EXPECT_TRUE(playing.artist == "Artist 1" || playing.artist == "Artist 2") << playing.artist;
    EXPECT_EQ(playing.song, "Song" + playing.artist.substr(6));
    EXPECT_EQ(playing.address, station.url());
    EXPECT_EQ(playing.bitRate(), 128);

    // Mute pauses the stream; the window's button shows it.
    logic.radio->volume().toggleMute();
    EXPECT_TRUE(now().muted);
    EXPECT_EQ(now().state, PlayerState::Paused);
    EXPECT_TRUE(logic.display.isLit(Toggle::Mute));
    logic.radio->volume().toggleMute();
    EXPECT_FALSE(now().muted);
    EXPECT_EQ(now().state, PlayerState::Playing);
    EXPECT_FALSE(logic.display.isLit(Toggle::Mute));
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
    ASSERT_TRUE(runUntil([&] { return now().state == PlayerState::Playing; }, 30s)) << logic.display.dump();
    const auto playing = std::chrono::steady_clock::now();
    EXPECT_TRUE(now().title.empty()) << now().title;
    EXPECT_EQ(now().titleLine, url);

    // The file came in whole at once; the title line stays on its address
    // while its five seconds play and says so once they have.
    ASSERT_TRUE(runUntil([&] { return logic.display.title() == "not playing"; }, 30s)) << logic.display.dump();
    EXPECT_GE(std::chrono::steady_clock::now() - playing, 4s) << logic.display.dump();
    EXPECT_EQ(now().state, PlayerState::Stopped);
    EXPECT_TRUE(songTitles().empty());
}

TEST_F(FollowingPlayer, AStationThatCannotBeReachedNeverPlays)
{
    logic.writeList({}, {"Gone=http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/live"});
    ASSERT_TRUE(logic.start());
    logic.tuner().playByIndex(0);
    ASSERT_TRUE(runUntil([&] { return logic.idle() && logic.display.title() == "not playing"; }, 30s))
        << logic.display.dump();
    for (const auto& seenNow : seen)
        EXPECT_FALSE(seenNow.playing()) << seenNow.titleLine;
    EXPECT_EQ(now().state, PlayerState::Stopped);
}

} // namespace
} // namespace wavelark::test
