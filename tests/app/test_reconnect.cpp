// A station that breaks while the real program records unattended: it is
// opened again by itself, the song in progress goes on in the same file
// across the gap, and a station that stays away ends the run after the
// "Reconnect" time with what was recorded saved. A station that slows to a
// trickle counts as broken.
#include <gtest/gtest.h>

#include <memory>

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

// A run that tries for the whole default "Reconnect" time of 120 s, on top
// of its songs.
constexpr auto LongRunTimeout = std::chrono::seconds(240);

// One case of a table: its station, program folder and program, started at
// once, so the cases of a table wait side by side instead of one after the
// other.
struct CaseRun {
    CaseRun(const std::vector<std::string>& stationArgs, const std::map<std::string, std::string>& options,
            const std::vector<std::string>& appArgs)
        : station(stationArgs), home(options, {station.url()}), app(startApp(home, appArgs))
    {}
    SongStation station;
    AppHome home;
    ChildProcess app;
};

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

// The station resends the last seconds before the break to the new
// connection, as Icecast does, starting inside a frame: the song holds
// every byte the station sent once, and history.txt notes the gap after the
// song's title.
TEST(Reconnect, ResentSecondsAreRecordedOnce)
{
    std::vector<std::string> args = Paced;
    args.insert(args.end(), {"--drop-after", "120000", "--away", "3", "--resend", "22"});
    SongStation station(args);
    AppHome home({{"Meta", "1"}, {"Reconnect", "30"}}, {station.url()});
    ChildProcess app = startApp(home, {"-s1", "-r1", "-n3", "-e1"});
    ASSERT_EQ(app.wait(RunTimeout), ExitAsked) << home.log();

    const auto gap = station.gap();
    ASSERT_TRUE(gap) << "the station never broke";
    ASSERT_EQ(gap->song, 2);
    // The case it is meant to be: seconds resent, from inside a frame.
    ASSERT_LT(gap->resume + 40000, gap->kept);
    ASSERT_GT(gap->frame, gap->resume);
    const auto files = home.saved();
    ASSERT_TRUE(files.count(songFile(2))) << home.log();
    const std::string& recorded = files.at(songFile(2));
    const std::string expected = station.songBytes(2) + tag(2);
    EXPECT_EQ(recorded.size(), expected.size());
    EXPECT_TRUE(recorded == expected) << "every byte once";
    ASSERT_TRUE(files.count(songFile(3))) << home.log();
    EXPECT_TRUE(files.at(songFile(3)) == station.songBytes(3) + tag(3));

    // The gap's line follows the song's own, which keeps its form.
    const std::string history = readFile(home.path() / "history.txt");
    const std::string songLine = "\tStation 1\tArtist 2 - Song 2\n";
    const std::string gapLine = "\tStation 1\tArtist 2 - Song 2\tgap of ";
    const auto songAt = history.find(songLine);
    const auto gapAt = history.find(gapLine);
    ASSERT_NE(songAt, std::string::npos) << history;
    ASSERT_NE(gapAt, std::string::npos) << history;
    EXPECT_LT(songAt, gapAt) << history;
    // Away for three seconds at least: "gap of S.T s".
    const std::size_t from = gapAt + gapLine.size();
    const std::string length = history.substr(from, history.find('\n', from) - from);
    ASSERT_GE(length.size(), 5u) << history;
    EXPECT_EQ(length.substr(length.size() - 2), " s") << history;
    EXPECT_GE(std::stod(length), 2.5) << history;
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

// The "Reconnect" time is kept to its end: after 1, 2, 4, 8, 16 and then
// every 30 seconds, the last attempt falls on the deadline itself, so a
// station back just before it is found, and one back after it ends the run.
// A "Reconnect" that is not a number gets the default, with a warning.
TEST(Reconnect, TriesUntilTheReconnectTimeIsOver)
{
    struct Case {
        const char* name;
        const char* reconnect;
        const char* backAfter; // seconds the station is away
        int status;
        bool warned;
    } cases[] = {
        {"one second, back after half of it", "1", "0.5", ExitAsked, false},
        {"five seconds, back after four", "5", "4", ExitAsked, false},
        {"120 seconds, back after 100", "120", "100", ExitAsked, false},
        {"five seconds, back after eight", "5", "8", ExitStationLost, false},
        {"not a number, back after three", "abc", "3", ExitAsked, true},
    };
    std::vector<std::unique_ptr<CaseRun>> runs;
    for (const auto& c : cases) {
        std::vector<std::string> args = Paced;
        args.insert(args.end(), {"--drop-after", DropAfter, "--away", c.backAfter});
        runs.push_back(std::make_unique<CaseRun>(
            args, std::map<std::string, std::string>{{"Meta", "1"}, {"Reconnect", c.reconnect}},
            std::vector<std::string>{"-s1", "-r1", "-n4", "-e1"}));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        CaseRun& run = *runs[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run.app.wait(LongRunTimeout), c.status) << run.home.log();

        const auto gap = run.station.gap();
        ASSERT_TRUE(gap) << "the station never broke";
        ASSERT_EQ(gap->song, 2);
        const std::string song = run.station.songBytes(2);
        const auto files = run.home.saved();
        ASSERT_TRUE(files.count(songFile(2))) << run.home.log();
        const std::string& recorded = files.at(songFile(2));
        if (c.status == ExitAsked) {
            EXPECT_TRUE(recorded == song.substr(0, gap->kept) + song.substr(gap->frame) + tag(2))
                << "the song across the gap, in one file";
        } else {
            EXPECT_TRUE(recorded == song.substr(0, gap->kept) + tag(2)) << "the song up to the break";
        }
        const std::size_t warning = run.home.log().find("Wavelark: Reconnect in Wavelark.ini is not a number (abc)");
        EXPECT_EQ(warning != std::string::npos, c.warned) << run.home.log();
        EXPECT_FALSE(fs::exists(run.home.path() / "buffer.mp3"));
    }
}

// A station that slows to a trickle in mid-song is as lost as one that
// broke: with "TimeOut=5" it is given up, opened again and the run goes on;
// one that trickles on every connection ends the run as a lost station,
// with the song so far saved.
TEST(Reconnect, TrickleCountsAsABreak)
{
    struct Case {
        const char* name;
        std::vector<std::string> trickle;
        int status;
    } cases[] = {
        {"one byte a second in song 2", {"--trickle-after", DropAfter, "--trickle-rate", "1"}, ExitAsked},
        {"a hundred bytes a second in song 2", {"--trickle-after", DropAfter, "--trickle-rate", "100"}, ExitAsked},
        {"every connection trickles, from song 1",
         {"--trickle-after", "20000", "--trickle-rate", "1", "--trickle-all"},
         ExitStationLost},
    };
    std::vector<std::unique_ptr<CaseRun>> runs;
    for (const auto& c : cases) {
        std::vector<std::string> args = Paced;
        args.insert(args.end(), c.trickle.begin(), c.trickle.end());
        runs.push_back(std::make_unique<CaseRun>(
            args, std::map<std::string, std::string>{{"Meta", "1"}, {"TimeOut", "5"}, {"Reconnect", "5"}},
            std::vector<std::string>{"-s1", "-r1", "-n3", "-e1"}));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        CaseRun& run = *runs[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run.app.wait(RunTimeout), c.status) << run.home.log();
        EXPECT_GE(run.station.requests().size(), 2u) << "opened again after the trickle";
        const auto files = run.home.saved();
        if (c.status == ExitAsked) {
            // The song the trickle fell in is saved, whatever came of it.
            EXPECT_TRUE(files.count(songFile(2))) << run.home.log();
        } else {
            ASSERT_TRUE(files.count(songFile(1))) << run.home.log();
            const std::string& recorded = files.at(songFile(1));
            // At least what came before the first connection slowed down.
            constexpr std::size_t BeforeTheTrickle = 16000;
            EXPECT_GE(recorded.size(), BeforeTheTrickle + tag(1).size());
            EXPECT_TRUE(recorded.ends_with(tag(1)));
        }
        EXPECT_FALSE(fs::exists(run.home.path() / "buffer.mp3"));
    }
}

} // namespace
} // namespace wavelark::test
