// The sleep timer on the real program: "Sleep" > "15 Minutes" chosen from
// the popup menu of its icon in the notification area, with the timer's
// minute shortened by WAVELARK_TEST_MINUTE_MS, stops the station while the
// program runs on; the song being recorded is saved as at a station change
// and the program still closes normally. On a bare X server and under the
// openbox window manager. And what that variable is taken to mean.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "app/appfixture.h"
#include "app/desktoprun.h"
#include "app/sleeptimer.h"
#include "platform/audio/audioframes.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;

TEST(SleepTestMinute, OnlyAPositiveWholeNumberUpToAMinuteIsTaken)
{
    using ms = std::chrono::milliseconds;
    const SleepTimer::Timing real;
    struct Case {
        const char* name;
        const char* value;
        ms minute;
        ms fadeStep;
    };
    const Case cases[] = {
        {"a fifth of a second", "200", ms(200), ms(3)},
        {"six seconds", "6000", ms(6000), ms(100)},
        {"a real minute", "60000", ms(60000), ms(1000)},
        {"the shortest: the fade's steps stay", "1", ms(1), ms(1)},
        {"longer than a minute", "60001", real.minute, real.fadeStep},
        {"zero", "0", real.minute, real.fadeStep},
        {"negative", "-200", real.minute, real.fadeStep},
        {"a sign", "+200", real.minute, real.fadeStep},
        {"a fraction", "200.5", real.minute, real.fadeStep},
        {"a unit", "200ms", real.minute, real.fadeStep},
        {"blanks", " 200", real.minute, real.fadeStep},
        {"empty", "", real.minute, real.fadeStep},
        {"past any integer", "99999999999999999999999", real.minute, real.fadeStep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SleepTimer::Timing timing = SleepTimer::Timing::forTestMinute(c.value);
        EXPECT_EQ(timing.minute, c.minute);
        EXPECT_EQ(timing.fadeStep, c.fadeStep);
        EXPECT_EQ(timing.fadeSteps, real.fadeSteps);
    }
}

// The number k of a title "Artist k - Song k"; 0 for any other.
int songNumber(const std::string& title)
{
    std::smatch m;
    return std::regex_match(title, m, std::regex(R"(Artist (\d) - Song \1)")) ? std::stoi(m[1]) : 0;
}

TEST(SleepOnDesktop, FifteenMinutesFromTheMenuStopTheStationAndSaveTheSongRecorded)
{
    // "Sleep" is the menu's ninth entry; "15 Minutes" the first of its own.
    constexpr int SleepDowns = 9;
    constexpr int FifteenMinutesDowns = 0;
    // 15 minutes of 200 ms: three seconds.
    const std::map<std::string, std::string> shortMinute{{"WAVELARK_TEST_MINUTE_MS", "200"}};
    const RunDesktop desktops[] = {{"bare", false, true}, {"openbox", true, true}};
    for (const RunDesktop& desktop : desktops) {
        SCOPED_TRACE(desktop.name);
        SongStation station({"--speed", "1", "--metaint", "4000"});
        AppHome home({{"Meta", "1"}, {"Input Device", "0"}}, {station.url()});
        DesktopRun run(home, shortMinute, desktop);
        if (run.problem().find("not installed") != std::string::npos)
            GTEST_SKIP() << run.problem();
        ASSERT_EQ(run.problem(), "");
        ASSERT_TRUE(waitUntil([&] { return !heard(home).empty(); }, 30s)) << home.log();

        ASSERT_TRUE(run.press("ctrl+r"));
        // A song begins well after the key: it is recorded from its start.
        const std::size_t titles = heard(home).size();
        ASSERT_TRUE(waitUntil([&] { return heard(home).size() >= titles + 2; }, 30s)) << home.log();
        ASSERT_TRUE(run.chooseFromMenu(SleepDowns, FifteenMinutesDowns)) << home.log();

        // The station stops: its connection closes, the program runs on.
        ASSERT_TRUE(waitUntil([&] { return !station.closed().empty(); }, 30s)) << home.log();
        EXPECT_TRUE(run.running());
        const int last = songNumber(heard(home).back());
        ASSERT_NE(last, 0);
        // The song it stopped in is saved as far as it played, as at a
        // station change: the song as sent from its first byte (a whole
        // frame) to where the station stopped, its tag after it.
        const std::string name = "Artist " + std::to_string(last) + " - Song " + std::to_string(last) + ".mp3";
        std::map<std::string, std::string> saved;
        ASSERT_TRUE(waitUntil(
            [&] {
                saved = home.saved();
                return saved.count(name) != 0;
            },
            15s))
            << home.log();
        const std::string tag = id3v1("Song " + std::to_string(last), "Artist " + std::to_string(last));
        std::string song = saved.at(name);
        ASSERT_GT(song.size(), tag.size());
        EXPECT_EQ(song.substr(song.size() - tag.size()), tag);
        song.resize(song.size() - tag.size());
        const std::string sent = station.songBytes(last);
        ASSERT_FALSE(song.empty());
        EXPECT_LE(song.size(), sent.size());
        EXPECT_TRUE(sent.compare(0, song.size(), song) == 0) << "the song's beginning, as sent";
        EXPECT_GT(audio::frameHeader(song, 0).length, 0u) << "begins with a whole frame";

        // Still stopped: no new connection; and the program closes normally.
        EXPECT_EQ(station.requests().size(), 1u);
        EXPECT_EQ(run.close(), 0) << home.log();
    }
}

} // namespace
} // namespace wavelark::test
