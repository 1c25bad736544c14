// Keep Song on the real program: Ctrl+K on its main window (on an X server
// of the test's own) while a loopback station plays known songs saves the
// song playing, exactly as the station sent it, though recording is off;
// with recording on it saves no second copy; a song longer than "Keep MiB"
// is saved from where the memory reaches back, marked partial; without Meta
// mode the last "Keep Minutes" minutes are saved. A song notification's
// "Keep", pressed once the next song plays, saves the song before, and so
// does the popup menu's "Keep Last Song" shortly after a title change. Each
// on a bare X server and under the openbox window manager.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>

#include "app/appfixture.h"
#include "app/desktoprun.h"
#include "platform/audio/audioframes.h"
#include "support/id3v2.h"
#include "support/sessionbus.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;

std::string songFileName(int k)
{
    return "Artist " + std::to_string(k) + " - Song " + std::to_string(k) + ".mp3";
}

// The number k of a title "Artist k - Song k"; 0 for any other.
int songNumber(const std::string& title)
{
    std::smatch m;
    return std::regex_match(title, m, std::regex(R"(Artist (\d) - Song \1)")) ? std::stoi(m[1]) : 0;
}

// The desktops every case runs on: a bare X server and one with a window
// manager.
const RunDesktop Desktops[] = {{"bare", false, false}, {"openbox", true, false}};

// Waits until a song of the station plays (the second or later: the first
// one's beginning came before the program listened), and gives its number.
int songPlaying(const AppHome& home)
{
    int k = 0;
    waitUntil(
        [&] {
            const auto titles = heard(home);
            k = titles.size() >= 2 ? songNumber(titles.back()) : 0;
            return k != 0;
        },
        30s);
    return k;
}

// Waits until `count` more titles have been heard after the `before` first.
bool moreHeard(const AppHome& home, std::size_t before, std::size_t count)
{
    return waitUntil([&] { return heard(home).size() >= before + count; }, 30s);
}

TEST(KeepSong, CtrlKSavesTheSongPlayingWholeOnceWhateverRecords)
{
    for (const RunDesktop& desktop : Desktops) {
        SCOPED_TRACE(desktop.name);
        struct Case {
            const char* name;
            bool recording; // Ctrl+R first: the song is recorded anyway
        };
        for (const Case& c : {Case{"recording off", false}, Case{"recording on", true}}) {
            SCOPED_TRACE(c.name);
            SongStation station({"--speed", "1", "--metaint", "4000"});
            AppHome home({{"Meta", "1"}, {"Input Device", "0"}}, {station.url()});
            DesktopRun run(home, {}, desktop);
            if (run.problem().find("not installed") != std::string::npos)
                GTEST_SKIP() << run.problem();
            ASSERT_EQ(run.problem(), "");
            if (c.recording) {
                ASSERT_TRUE(run.press("ctrl+r"));
            }

            const int k = songPlaying(home);
            ASSERT_NE(k, 0) << home.log();
            ASSERT_TRUE(run.press("ctrl+k"));
            // The title shown at the press names the song kept: the one before
            // or after it, should the press meet a change. It is saved at its
            // end, once its cut is made (which the program hears before the
            // listener: the station loops, so the run ends before its songs
            // come again).
            const int after = songNumber(heard(home).back());
            std::map<std::string, std::string> saved;
            ASSERT_TRUE(waitUntil(
                [&] {
                    saved = home.saved();
                    return saved.count(songFileName(k)) || saved.count(songFileName(after));
                },
                30s))
                << home.log();
            const int kept = saved.count(songFileName(k)) ? k : after;
            // A recording holds what it recorded of the song (from its start,
            // with a command line); only a kept song is the whole song.
            if (!c.recording) {
                EXPECT_TRUE(saved.at(songFileName(kept)) ==
                            station.songBytes(kept) +
                                id3v1("Song " + std::to_string(kept), "Artist " + std::to_string(kept)))
                    << "the song as sent, " << saved.at(songFileName(kept)).size() << " bytes for "
                    << station.songBytes(kept).size();
            }
            EXPECT_EQ(run.close(), 0) << home.log();
            // No other song (a recording saves its own), and no second copy of
            // any: a copy would take a numbered name.
            saved = home.saved();
            for (const auto& [name, content] : saved) {
                SCOPED_TRACE(name);
                EXPECT_NE(songNumber(name.substr(0, name.size() - 4)), 0) << "a numbered copy\n" << home.log();
            }
            if (!c.recording) {
                EXPECT_EQ(saved.size(), 1u);
            }
        }
    }
}

// "Keep Last Song", chosen from the popup menu of the icon in the
// notification area just after a title change, saves the song before at
// once: whole, exactly as sent, and nothing else.
TEST(KeepSong, KeepLastSongFromTheMenuSavesTheSongBefore)
{
    // The entry is the eleventh of the menu while it is offered.
    constexpr int KeepLastSongDowns = 11;
    for (RunDesktop desktop : Desktops) {
        SCOPED_TRACE(desktop.name);
        desktop.tray = true;
        SongStation station({"--speed", "1", "--metaint", "4000"});
        AppHome home({{"Meta", "1"}, {"Input Device", "0"}}, {station.url()});
        DesktopRun run(home, {}, desktop);
        if (run.problem().find("not installed") != std::string::npos)
            GTEST_SKIP() << run.problem();
        ASSERT_EQ(run.problem(), "");

        // A third title: the song before it was heard from its beginning.
        ASSERT_TRUE(moreHeard(home, 0, 3)) << home.log();
        const std::vector<std::string> titles = heard(home);
        const int before = songNumber(titles[titles.size() - 2]);
        ASSERT_NE(before, 0);
        ASSERT_TRUE(run.chooseFromMenu(KeepLastSongDowns)) << home.log();
        // Should the choice meet the next change, the song before is the
        // one that played at the first.
        const int playing = songNumber(titles.back());
        const std::map<std::string, std::string> saved = firstSaved(home, 15s);
        ASSERT_FALSE(saved.empty()) << home.log();
        ASSERT_EQ(saved.size(), 1u) << saved.begin()->first;
        const int kept = saved.count(songFileName(before)) ? before : playing;
        ASSERT_TRUE(saved.count(songFileName(kept))) << saved.begin()->first;
        EXPECT_TRUE(saved.at(songFileName(kept)) ==
                    station.songBytes(kept) + id3v1("Song " + std::to_string(kept), "Artist " + std::to_string(kept)))
            << "the song as sent, " << saved.at(songFileName(kept)).size() << " bytes for "
            << station.songBytes(kept).size();
        EXPECT_EQ(run.close(), 0) << home.log();
        EXPECT_EQ(home.saved().size(), 1u) << "no other song";
    }
}

// A song longer than the memory allows: what is kept is the song's end,
// from a whole frame, within "Keep MiB", and its tag says it is partial.
TEST(KeepSong, ASongLongerThanTheBoundIsKeptPartialAndSaysSo)
{
    for (const RunDesktop& desktop : Desktops) {
        SCOPED_TRACE(desktop.name);
        TempDir dir;
        const fs::path wav = dir / "long.wav";
        const fs::path mp3 = dir / "long.mp3";
        // 30 s at 320 kbit/s: some 1.2 MB, more than 1 MiB.
        runCommand({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "30", "sine", "500",
                    "vol", "0.5", "pad", "0", "0.25"});
        runCommand({"lame", "--quiet", "-b", "320", "--cbr", "-t", wav.string(), mp3.string()});
        const auto& four = songFiles();
        // The station paces at 128 kbit/s times its speed: 320 kbit/s songs need
        // 2.5 to come as fast as they play.
        SongStation station({"--speed", "3", "--metaint", "4000"}, {four[0], mp3, four[2]});
        AppHome home({{"Meta", "1"}, {"Input Device", "0"}, {"Keep MiB", "1"}}, {station.url()});
        DesktopRun run(home, {}, desktop);
        if (run.problem().find("not installed") != std::string::npos)
            GTEST_SKIP() << run.problem();
        ASSERT_EQ(run.problem(), "");

        ASSERT_TRUE(waitUntil([&] { return !heard(home).empty() && heard(home).back() == "Artist 2 - Song 2"; }, 40s))
            << home.log();
        ASSERT_TRUE(run.press("ctrl+k"));
        std::map<std::string, std::string> saved;
        ASSERT_TRUE(waitUntil(
            [&] {
                saved = home.saved();
                return saved.count(songFileName(2)) != 0;
            },
            60s))
            << home.log() << readFile(home.path() / "history.txt");
        const std::string song = station.songBytes(2);
        const std::string tag = id3v1("Song 2", "Artist 2");
        std::string kept = saved.at(songFileName(2));
        ASSERT_GT(kept.size(), tag.size());
        ASSERT_EQ(kept.substr(kept.size() - tag.size()), tag);
        kept.resize(kept.size() - tag.size());
        constexpr std::size_t Bound = 1u << 20;
        // 320 kbit/s frames are at most 1 045 bytes long.
        EXPECT_LE(kept.size(), Bound);
        EXPECT_GT(kept.size(), Bound - 1045);
        ASSERT_LT(kept.size(), song.size());
        EXPECT_TRUE(song.compare(song.size() - kept.size(), kept.size(), kept) == 0) << "the song's end, as sent";
        EXPECT_EQ(audio::frameHeader(kept, 0).length > 0, true) << "begins with a whole frame";
        const std::string file = home.savedFile(songFileName(2));
        EXPECT_NE(file.find("partial: its beginning was not kept"), std::string::npos) << "the comment says so";
        EXPECT_EQ(saved.size(), 1u);
        EXPECT_EQ(run.close(), 0) << home.log();
    }
}

// Without Meta mode there are no songs: Keep Song saves the stream's last
// "Keep Minutes" minutes at once, as one numbered file.
TEST(KeepSong, WithoutMetaModeTheLastMinutesAreSaved)
{
    for (const RunDesktop& desktop : Desktops) {
        SCOPED_TRACE(desktop.name);
        SongStation station({"--speed", "4", "--metaint", "4000"});
        AppHome home({{"Meta", "0"}, {"Input Device", "0"}, {"Keep Minutes", "1"}}, {station.url()});
        DesktopRun run(home, {}, desktop);
        if (run.problem().find("not installed") != std::string::npos)
            GTEST_SKIP() << run.problem();
        ASSERT_EQ(run.problem(), "");
        // More than a minute of four-second songs has played.
        ASSERT_TRUE(waitUntil([&] { return heard(home).size() >= 18; }, 120s)) << home.log();
        ASSERT_TRUE(run.press("ctrl+k"));
        const std::map<std::string, std::string> saved = firstSaved(home, 15s);
        ASSERT_FALSE(saved.empty()) << home.log();
        ASSERT_EQ(saved.size(), 1u);
        const auto& [name, file] = *saved.begin();
        EXPECT_EQ(name.find("Artist"), std::string::npos) << name << ": a numbered name";
        std::string kept = file;
        ASSERT_GT(kept.size(), 128u);
        kept.resize(kept.size() - 128); // the ID3v1 tag
        // A minute of the stream, from a frame on, as sent: the songs in turn.
        double seconds = 0;
        for (std::size_t at = 0; at + audio::FrameHeaderBytes <= kept.size();) {
            const audio::FrameHeader header = audio::frameHeader(kept, at);
            if (header.length == 0) {
                ++at; // the padding between songs
                continue;
            }
            seconds += header.seconds;
            at += header.length;
        }
        EXPECT_GT(audio::frameHeader(kept, 0).length, 0u);
        EXPECT_NEAR(seconds, 60.0, 0.05);
        std::string stream;
        for (int lap = 0; lap < 6; ++lap)
            for (int k = 1; k <= 4; ++k)
                stream += station.songBytes(k);
        EXPECT_NE(stream.find(kept), std::string::npos) << "a stretch of the stream as sent";
        EXPECT_EQ(run.close(), 0) << home.log();
    }
}

// A song notification's "Keep", pressed a few seconds into the next song,
// saves the song it announced: the one before, whole.
TEST(KeepSong, KeepOnTheNotificationOfTheSongBeforeSavesIt)
{
    for (const RunDesktop& desktop : Desktops) {
        SCOPED_TRACE(desktop.name);
        SessionBus bus;
        ASSERT_TRUE(bus.ok());
        NotificationServer notifications(bus);
        ASSERT_TRUE(notifications.ok()) << notifications.log();
        SongStation station({"--speed", "1", "--metaint", "4000"});
        AppHome home({{"Meta", "1"}, {"Input Device", "0"}}, {station.url()});
        DesktopRun run(home, bus.environment(), desktop);
        if (run.problem().find("not installed") != std::string::npos)
            GTEST_SKIP() << run.problem();
        ASSERT_EQ(run.problem(), "");

        // Notifications come while the window is hidden: "---" takes it to the
        // tray (the caption bar's button, as in the desktop tests).
        std::string info;
        runCommand({"xwininfo", "-name", "Wavelark v 2.01"}, &info, run.x());
        std::smatch corner;
        ASSERT_TRUE(std::regex_search(
            info, corner, std::regex(R"(Absolute upper-left X:\s+(-?\d+)\s+Absolute upper-left Y:\s+(-?\d+))")));
        runCommand({"xdotool", "mousemove", std::to_string(std::stoi(corner[1]) + 2 + 2 + 1 + 355 + 12),
                    std::to_string(std::stoi(corner[2]) + 2 + 70 + 1 + 1 + 8), "click", "1"},
                   nullptr, run.x());

        std::vector<SeenNotification> seen;
        ASSERT_TRUE(waitUntil(
            [&] {
                seen = notifications.notifications();
                return !seen.empty() && songNumber(seen.back().summary) != 0 && heard(home).size() >= 2;
            },
            40s))
            << notifications.log() << home.log();
        // The window comes back before the next song: its notification stays
        // the one of song k.
        bus.run({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.wavelark", "--object-path",
                 "/org/mpris/MediaPlayer2", "--method", "org.mpris.MediaPlayer2.Raise"});
        EXPECT_NE(notifications.log().find("keep"), std::string::npos) << "the notification offers Keep";
        const int k = songNumber(seen.back().summary);
        const std::size_t titles = heard(home).size();
        // A few seconds into the next song.
        ASSERT_TRUE(waitUntil([&] { return heard(home).size() > titles; }, 15s)) << home.log();
        ASSERT_EQ(notifications.notifications().size(), seen.size()) << "the window was up again in time";
        std::string out;
        ASSERT_EQ(bus.run({"gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
                           "/org/freedesktop/Notifications", "--method", "org.freedesktop.DBus.Mock.EmitSignal",
                           "org.freedesktop.Notifications", "ActionInvoked", "us", "[<uint32 1>, <'keep'>]"},
                          &out),
                  0)
            << out;
        const std::map<std::string, std::string> saved = firstSaved(home, 15s);
        ASSERT_FALSE(saved.empty()) << home.log();
        ASSERT_EQ(saved.size(), 1u) << saved.begin()->first;
        ASSERT_EQ(saved.begin()->first, songFileName(k));
        EXPECT_TRUE(saved.begin()->second ==
                    station.songBytes(k) + id3v1("Song " + std::to_string(k), "Artist " + std::to_string(k)));
        EXPECT_EQ(run.close(), 0) << home.log();
    }
}

} // namespace
} // namespace wavelark::test
