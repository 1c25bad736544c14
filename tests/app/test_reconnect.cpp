// A station that breaks while the real program records unattended: it is
// opened again by itself, the song in progress goes on in the same file
// across the gap, and a station that stays away ends the run after the
// "Reconnect" time with what was recorded saved.
#include <gtest/gtest.h>

#include "app/appfixture.h"

namespace wavelark::test {
namespace {

constexpr int ExitAsked = 0;
constexpr int ExitStationLost = 4;

const std::vector<std::string> Paced = {"--speed", "2", "--burst", "16384", "--metaint", "2048"};

// The first connection breaks in the middle of song 2.
constexpr const char* DropAfter = "100000";

std::string songFile(int k)
{
    return "Artist " + std::to_string(k) + " - Song " + std::to_string(k) + ".mp3";
}

std::string tag(int k)
{
    return id3v1("Song " + std::to_string(k), "Artist " + std::to_string(k));
}

// Back after 3 s: the song the break fell in is one file, the bytes before
// the break followed by those of the new connection from its first whole
// frame; the songs after it are cut exactly where their titles are.
TEST(Reconnect, RecordingGoesOnAcrossTheGap)
{
    std::vector<std::string> args = Paced;
    args.insert(args.end(), {"--drop-after", DropAfter, "--away", "3"});
    SongStation station(args);
    AppHome home({{"Meta", "1"}, {"Reconnect", "30"}}, {station.url()});
    ChildProcess app = startApp(home, {"-s1", "-r1", "-n4", "-e1"});
    ASSERT_EQ(app.wait(RunTimeout), ExitAsked) << home.log();

    const auto gap = station.gap();
    ASSERT_TRUE(gap) << "the station never broke";
    ASSERT_EQ(gap->song, 2);
    // The new connection starts inside a frame, so the case is the one it
    // is meant to be.
    ASSERT_GT(gap->frame, gap->resume);
    const std::string song = station.songBytes(2);
    const auto files = home.saved();
    ASSERT_TRUE(files.count(songFile(2))) << home.log();
    const std::string& recorded = files.at(songFile(2));
    const std::string expected = song.substr(0, gap->kept) + song.substr(gap->frame) + tag(2);
    EXPECT_EQ(recorded.size(), expected.size());
    EXPECT_TRUE(recorded == expected) << "bytes before the break, then the new connection's from its first frame";
    ASSERT_TRUE(files.count(songFile(3))) << home.log();
    EXPECT_TRUE(files.at(songFile(3)) == station.songBytes(3) + tag(3));
    // Only one file for the song that broke, nothing numbered beside it.
    for (const auto& [name, bytes] : files)
        EXPECT_TRUE(name.rfind("Artist ", 0) == 0) << name;

    // Turned away at least once before it came back.
    EXPECT_GE(station.requests().size(), 3u);
    EXPECT_EQ(home.log().find("Wavelark: "), std::string::npos) << home.log();
    EXPECT_FALSE(fs::exists(home.path() / "buffer.mp3"));
}

// Gone for good: after the "Reconnect" time the run ends as a lost station,
// the song it broke in saved with every byte that came.
TEST(Reconnect, StationThatStaysAwayEndsTheRun)
{
    std::vector<std::string> args = Paced;
    args.insert(args.end(), {"--drop-after", DropAfter, "--away", "100000"});
    SongStation station(args);
    AppHome home({{"Meta", "1"}, {"Reconnect", "4"}}, {station.url()});
    ChildProcess app = startApp(home, {"-s1", "-r1", "-n5", "-e1"});
    ASSERT_EQ(app.wait(RunTimeout), ExitStationLost) << home.log();

    const auto gap = station.gap();
    ASSERT_TRUE(gap);
    ASSERT_EQ(gap->song, 2);
    const auto files = home.saved();
    ASSERT_TRUE(files.count(songFile(2))) << home.log();
    EXPECT_TRUE(files.at(songFile(2)) == station.songBytes(2).substr(0, gap->kept) + tag(2));
    EXPECT_GE(station.requests().size(), 2u) << "tried again before giving up";
    EXPECT_FALSE(fs::exists(home.path() / "buffer.mp3"));
}

} // namespace
} // namespace wavelark::test
