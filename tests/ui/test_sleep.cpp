// The sleep timer (its logic behind the actions, its submenu and the tray
// tooltip) and copying the title to the clipboard.
#include <QClipboard>
#include <QMenu>
#include <QSystemTrayIcon>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/sleeptimer.h"
#include "support/eventloop.h"
#include "ui/traymenu.h"
#include "ui/traytip.h"
#include "uifixture.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;

// A new station, Mute or a new choice leave a timer running (the last one
// with the new minutes); only "Off" ends it, and none of them fades or
// stops anything.
TEST_F(WindowTest, SleepTimerEndsOnlyByOffOrItsEnd)
{
    radio->lists().serverList = {"First=first.mp3", "Second=second.mp3"};
    Actions& actions = radio->actions();
    const NowPlaying& now = radio->nowPlaying().now();
    struct Case {
        const char* name;
        int chosen;
        std::function<void()> then;
        std::function<bool()> happened; // the step did what it does
        int running;                    // the minutes running afterwards, 0 for none
    };
    const Case cases[] = {
        {"15, then Off", 15, [&] { actions.setSleepTimer(0); }, [] { return true; }, 0},
        {"30, then a new station", 30, [&] { actions.playStationNow(1); }, [&] { return now.station == "Second"; }, 30},
        {"30, then Mute", 30,
         [&] {
             radio->player().adoptStream(5);
             actions.toggleMute();
         },
         [&] { return now.muted; }, 30},
        {"60, then 90", 60, [&] { actions.setSleepTimer(90); }, [] { return true; }, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.output.clear();
        actions.setSleepTimer(c.chosen);
        EXPECT_EQ(now.sleepMinutes, c.chosen);
        EXPECT_EQ(now.sleepMinutesLeft, c.chosen);
        c.then();
        EXPECT_TRUE(c.happened());
        EXPECT_EQ(now.sleepMinutes, c.running);
        EXPECT_EQ(now.sleepMinutesLeft, c.running);
        EXPECT_FALSE(radio->sleepTimer().fading());
        EXPECT_TRUE(std::none_of(engine.output.begin(), engine.output.end(), [](const std::string& e) {
            return e.rfind("level", 0) == 0;
        })) << "nothing faded";
        actions.setSleepTimer(0);
        EXPECT_EQ(now.sleepMinutes, 0);
    }
}

// At its end the timer fades the program's own output out in steps, then
// stops the station as Stop does: the song being recorded is saved as at a
// station change, the recording goes on, and the level is back for the
// next station.
TEST_F(WindowTest, SleepTimerFadesOutStopsAndPutsTheLevelBack)
{
    const std::filesystem::path music = dir.path() / "music";
    radio->updateSettings([&](Settings& s) {
        s.musicDir = music.string();
        s.meta = true;
    });
    radio->sleepTimer().setTiming({20ms, 1ms, 10});
    std::vector<int> minutesLeft;
    const int subscription = radio->nowPlaying().subscribe([&](const NowPlaying& now, const NowPlaying& before) {
        if (now.sleepMinutesLeft != before.sleepMinutesLeft)
            minutesLeft.push_back(now.sleepMinutesLeft);
    });

    // A station plays and its song is being recorded.
    radio->player().adoptStream(7);
    radio->nowPlaying().setStation("Night Radio");
    radio->nowPlaying().setSongTitle("The Artist - The Song");
    Recorder& recorder = radio->recorder();
    recorder.streamTitle(TitleEvent{"The Artist - The Song", "The Artist", "The Song", true, {}});
    recorder.toggleRecording();
    recorder.streamBytes("abc", 3);
    recorder.flush();
    ASSERT_TRUE(radio->nowPlaying().now().recording);

    radio->actions().setSleepTimer(15);
    ASSERT_TRUE(runUntil([&] { return radio->nowPlaying().now().sleepMinutes == 0; }, 20s));
    radio->nowPlaying().unsubscribe(subscription);

    const std::vector<std::string> expected = {"level 90", "level 80", "level 70", "level 60", "level 50", "level 40",
                                               "level 30", "level 20", "level 10", "level 0",  "free 7",   "level 100"};
    EXPECT_EQ(engine.output, expected);
    EXPECT_EQ(engine.outputLevel(), audio::FullOutputLevel);
    EXPECT_FALSE(radio->sleepTimer().fading());

    const NowPlaying& now = radio->nowPlaying().now();
    EXPECT_EQ(now.state, PlayerState::Stopped);
    EXPECT_EQ(now.titleLine, "not playing");
    EXPECT_EQ(radio->player().currentStream(), 0u);
    EXPECT_TRUE(std::filesystem::exists(music / "The Artist - The Song.mp3"));
    EXPECT_TRUE(now.recording) << "the recording goes on with the next station";

    // The minutes left count down from those chosen to the last one, which
    // lasts to the end.
    ASSERT_GE(minutesLeft.size(), 3u);
    EXPECT_EQ(minutesLeft.front(), 15);
    EXPECT_TRUE(std::is_sorted(minutesLeft.rbegin(), minutesLeft.rend()));
    EXPECT_EQ(minutesLeft[minutesLeft.size() - 2], 1);
    EXPECT_EQ(minutesLeft.back(), 0);
}

// The submenu's checks show the timer as the logic has it, whoever set it.
TEST_F(WindowTest, SleepMenuChecksFollowTheTimer)
{
    TrayMenu* menu = window->trayMenu();
    QMenu* sleep = menu->sleepMenu();
    auto checked = [&] {
        std::vector<QString> texts;
        for (QAction* a : sleep->actions())
            if (a->isChecked())
                texts.push_back(a->text());
        return texts;
    };
    using Texts = std::vector<QString>;
    struct Case {
        const char* name;
        std::function<void()> step;
        int minutes;
        Texts checks;
    };
    const Case cases[] = {
        {"none at first", [] {}, 0, Texts{QStringLiteral("Off")}},
        {"30 chosen", [&] { menu->entry(TrayMenu::Sleep30)->trigger(); }, 30, Texts{QStringLiteral("30 Minutes")}},
        {"30 chosen again", [&] { menu->entry(TrayMenu::Sleep30)->trigger(); }, 30,
         Texts{QStringLiteral("30 Minutes")}},
        {"90 set elsewhere",
         [&] {
             radio->actions().setSleepTimer(90);
             Q_EMIT sleep->aboutToShow();
         },
         90, Texts{QStringLiteral("90 Minutes")}},
        {"15 chosen", [&] { menu->entry(TrayMenu::Sleep15)->trigger(); }, 15, Texts{QStringLiteral("15 Minutes")}},
        {"60 chosen", [&] { menu->entry(TrayMenu::Sleep60)->trigger(); }, 60, Texts{QStringLiteral("60 Minutes")}},
        {"Off", [&] { menu->entry(TrayMenu::SleepOff)->trigger(); }, 0, Texts{QStringLiteral("Off")}},
        {"Off again", [&] { menu->entry(TrayMenu::SleepOff)->trigger(); }, 0, Texts{QStringLiteral("Off")}},
        {"ended elsewhere",
         [&] {
             radio->actions().setSleepTimer(15);
             radio->actions().setSleepTimer(0);
             Q_EMIT menu->aboutToShow();
         },
         0, Texts{QStringLiteral("Off")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.step();
        EXPECT_EQ(radio->nowPlaying().now().sleepMinutes, c.minutes);
        EXPECT_EQ(checked(), c.checks);
    }
}

TEST(SleepTip, MinutesLeftOnTheTooltip)
{
    const struct {
        const char* name;
        bool shown;
        int left;
        QString tip;
    } cases[] = {
        {"shown, no timer", true, 0, QStringLiteral("Wavelark")},
        {"shown, timer", true, 12, QStringLiteral("Wavelark\nSleep in 12 min")},
        {"hidden, timer", false, 1, QStringLiteral("Wavelark\nRadio\nArtist - Song\nSleep in 1 min")},
        {"hidden, no timer", false, 0, QStringLiteral("Wavelark\nRadio\nArtist - Song")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trayToolTip(c.shown, QStringLiteral("Radio"), QStringLiteral("Artist - Song"), c.left), c.tip);
    }
}

// Ctrl+C and "Copy Title" put the song title the station sends on the
// clipboard, or the station's name while it sends none; text as the
// window shows it.
TEST_F(WindowTest, CopyTitlePutsTheSongOrTheStationOnTheClipboard)
{
    showWindow();
    QClipboard* clipboard = QGuiApplication::clipboard();
    NowPlayingModel& model = radio->nowPlaying();
    struct Case {
        const char* name;
        std::string station;
        std::string title;
        bool byKey;
        QString copied;
    };
    const Case cases[] = {
        {"title, by Ctrl+C", "Radio One", "Artist - Song", true, QStringLiteral("Artist - Song")},
        {"title, from the menu", "Radio One", "Other - Tune", false, QStringLiteral("Other - Tune")},
        {"Latin-1 title", "Radio One", "Caf\xe9 - Cr\xe8me", true, QStringLiteral("Caf\u00e9 - Cr\u00e8me")},
        {"no title, by Ctrl+C", "Radio Two", "", true, QStringLiteral("Radio Two")},
        {"no title, from the menu", "Radio Three", "", false, QStringLiteral("Radio Three")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard->setText(QStringLiteral("before"));
        model.setStation(c.station);
        model.setState(PlayerState::Playing);
        model.setSongTitle(c.title);
        if (c.byKey)
            QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier);
        else
            window->trayMenu()->entry(TrayMenu::CopyTitle)->trigger();
        EXPECT_EQ(clipboard->text(), c.copied);
    }
}

} // namespace
} // namespace wavelark::test
