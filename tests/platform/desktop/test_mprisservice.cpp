// The media-player service on a private session bus, seen and driven the way
// the desktop does it: playerctl for what a media widget shows and sends,
// gdbus for the interface's own properties and signals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "busfixture.h"
#include "platform/desktop/mprisservice.h"

namespace wavelark::desktop {
namespace {

using test::client;
using test::runUntil;

const std::string Dest = "org.mpris.MediaPlayer2.wavelark";
const std::string Path = "/org/mpris/MediaPlayer2";

MprisState playing()
{
    MprisState s;
    s.status = MprisState::Status::Playing;
    s.title = QStringLiteral("Song One");
    s.artist = QStringLiteral("The Artist");
    s.album = QStringLiteral("Radio Wave");
    s.url = QStringLiteral("http://127.0.0.1:8000/live");
    s.trackId = QStringLiteral("/org/wavelark/Track/1");
    s.bitRate = 128;
    s.volume = 0.25;
    return s;
}

std::vector<std::string> gdbusGet(const std::string& dest, const std::string& interface)
{
    return {"gdbus",  "call",     "--session",
            "--dest", dest,       "--object-path",
            Path,     "--method", "org.freedesktop.DBus.Properties.GetAll",
            interface};
}

class MprisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::bus().ok());
        MprisCommands c;
        auto record = [this](const char* name) { return [this, name] { calls.push_back(name); }; };
        c.raise = record("raise");
        c.quit = record("quit");
        c.playPause = record("playPause");
        c.play = record("play");
        c.pause = record("pause");
        c.stop = record("stop");
        c.next = record("next");
        c.previous = record("previous");
        c.setVolume = [this](double v) { volumes.push_back(v); };
        service = std::make_unique<MprisService>(test::connection(), QStringLiteral("Wavelark"),
                                                 QStringLiteral("wavelark"), c);
        ASSERT_TRUE(service->start());
        ASSERT_TRUE(runUntil([this] { return !service->busName().isEmpty(); }));
        ASSERT_EQ(service->busName().toStdString(), Dest);
    }
    void TearDown() override { service.reset(); }

    std::string playerctl(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"playerctl", "--player=wavelark"});
        return client(args);
    }

    std::unique_ptr<MprisService> service;
    std::vector<std::string> calls;
    std::vector<double> volumes;
};

TEST_F(MprisTest, WhoThePlayerIs)
{
    const std::string root = client(gdbusGet(Dest, "org.mpris.MediaPlayer2"));
    for (const char* expected : {"'Identity': <'Wavelark'>", "'DesktopEntry': <'wavelark'>", "'CanQuit': <true>",
                                 "'CanRaise': <true>", "'HasTrackList': <false>", "'SupportedUriSchemes': <@as []>"}) {
        EXPECT_NE(root.find(expected), std::string::npos) << expected << "\n" << root;
    }
    EXPECT_NE(client({"playerctl", "--list-all"}).find("wavelark"), std::string::npos);
}

TEST_F(MprisTest, WhatPlaysAsAMediaWidgetSeesIt)
{
    service->publish(playing());
    EXPECT_EQ(playerctl({"metadata", "--format",
                         "{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{xesam:url}}|{{mpris:trackid}}"}),
              "Song One|The Artist|Radio Wave|http://127.0.0.1:8000/live|'/org/wavelark/Track/1'");
    EXPECT_EQ(playerctl({"volume"}), "0.250000");

    const std::string player = client(gdbusGet(Dest, "org.mpris.MediaPlayer2.Player"));
    for (const char* expected :
         {"'xesam:artist': <['The Artist']>", "'xesam:audioBitrate': <128000>",
          "'mpris:trackid': <objectpath '/org/wavelark/Track/1'>", "'CanGoNext': <true>", "'CanGoPrevious': <true>",
          "'CanPlay': <true>", "'CanPause': <true>", "'CanControl': <true>", "'CanSeek': <false>", "'Rate': <1.0>"}) {
        EXPECT_NE(player.find(expected), std::string::npos) << expected << "\n" << player;
    }

    struct Case {
        MprisState::Status status;
        const char* shown;
    };
    for (const Case& c : {Case{MprisState::Status::Paused, "Paused"}, Case{MprisState::Status::Stopped, "Stopped"},
                          Case{MprisState::Status::Playing, "Playing"}}) {
        SCOPED_TRACE(c.shown);
        MprisState s = playing();
        s.status = c.status;
        service->publish(s);
        EXPECT_EQ(playerctl({"status"}), c.shown);
    }

    // Nothing known: no title, no artist, the reserved "no track" id.
    service->publish(MprisState{});
    const std::string empty = client(gdbusGet(Dest, "org.mpris.MediaPlayer2.Player"));
    EXPECT_NE(empty.find("'Metadata': <{'mpris:trackid': <objectpath '/org/mpris/MediaPlayer2/TrackList/NoTrack'>}>"),
              std::string::npos)
        << empty;
}

TEST_F(MprisTest, CommandsRunOnceTheCallerHasItsAnswer)
{
    struct Case {
        std::vector<std::string> argv;
        const char* command;
    };
    auto method = [](const std::string& interface, const std::string& name) {
        return std::vector<std::string>{"gdbus", "call",     "--session",           "--dest", Dest, "--object-path",
                                        Path,    "--method", interface + "." + name};
    };
    const std::vector<Case> cases = {
        {{"playerctl", "--player=wavelark", "play-pause"}, "playPause"},
        {{"playerctl", "--player=wavelark", "play"}, "play"},
        {{"playerctl", "--player=wavelark", "pause"}, "pause"},
        {{"playerctl", "--player=wavelark", "stop"}, "stop"},
        {{"playerctl", "--player=wavelark", "next"}, "next"},
        {{"playerctl", "--player=wavelark", "previous"}, "previous"},
        {method("org.mpris.MediaPlayer2", "Raise"), "raise"},
        {method("org.mpris.MediaPlayer2", "Quit"), "quit"},
    };
    service->publish(playing());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        calls.clear();
        int code = -1;
        const std::string out = client(c.argv, &code);
        EXPECT_EQ(code, 0) << out;
        ASSERT_TRUE(runUntil([&] { return !calls.empty(); }));
        EXPECT_EQ(calls, std::vector<std::string>{c.command});
    }

    // A radio cannot seek: those calls are answered and do nothing.
    calls.clear();
    int code = -1;
    client({"playerctl", "--player=wavelark", "position", "10"}, &code);
    auto seek = method("org.mpris.MediaPlayer2.Player", "Seek");
    seek.insert(seek.end(), {"--", "1000000"});
    const std::string out = client(seek, &code);
    EXPECT_EQ(code, 0) << out;
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.empty());
}

TEST_F(MprisTest, VolumeSetFromOutsideIsKeptInRange)
{
    struct Case {
        const char* set;
        double passed;
    };
    for (const Case& c : {Case{"0.5", 0.5}, Case{"1.7", 1.0}, Case{"-0.3", 0.0}, Case{"0.0", 0.0}}) {
        SCOPED_TRACE(c.set);
        volumes.clear();
        int code = -1;
        const std::string out = client({"gdbus", "call", "--session", "--dest", Dest, "--object-path", Path, "--method",
                                        "org.freedesktop.DBus.Properties.Set", "--", "org.mpris.MediaPlayer2.Player",
                                        "Volume", std::string("<") + c.set + ">"},
                                       &code);
        EXPECT_EQ(code, 0) << out;
        ASSERT_TRUE(runUntil([&] { return !volumes.empty(); }));
        EXPECT_DOUBLE_EQ(volumes.front(), c.passed);
    }
    // The way the desktop's tools say it.
    volumes.clear();
    playerctl({"volume", "0.75"});
    ASSERT_TRUE(runUntil([&] { return !volumes.empty(); }));
    EXPECT_DOUBLE_EQ(volumes.front(), 0.75);
}

TEST_F(MprisTest, EachChangeIsAnnouncedWithWhatChanged)
{
    service->publish(playing());
    test::Watcher monitor({"gdbus", "monitor", "--session", "--dest", Dest});
    ASSERT_TRUE(runUntil([&] { return monitor.output().find("is owned by") != std::string::npos; }))
        << monitor.output();

    auto changes = [&] {
        std::vector<std::string> lines;
        std::istringstream in(monitor.output());
        for (std::string line; std::getline(in, line);) {
            if (line.find("PropertiesChanged") != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    };
    struct Case {
        const char* name;
        std::function<void(MprisState&)> change;
        std::vector<std::string> shown;  // in the one signal
        std::vector<std::string> absent; // not in it
    };
    const std::vector<Case> cases = {
        {"new title",
         [](MprisState& s) {
             s.title = QStringLiteral("Song Two");
             s.trackId = QStringLiteral("/org/wavelark/Track/2");
         },
         {"'org.mpris.MediaPlayer2.Player'", "'xesam:title': <'Song Two'>", "'/org/wavelark/Track/2'"},
         {"PlaybackStatus", "Volume"}},
        {"paused",
         [](MprisState& s) { s.status = MprisState::Status::Paused; },
         {"'PlaybackStatus': <'Paused'>"},
         {"Metadata", "Volume"}},
        {"volume", [](MprisState& s) { s.volume = 0.5; }, {"'Volume': <0.5>"}, {"Metadata", "PlaybackStatus"}},
        {"new station",
         [](MprisState& s) {
             s.album = QStringLiteral("Other Wave");
             s.status = MprisState::Status::Stopped;
         },
         {"'xesam:album': <'Other Wave'>", "'PlaybackStatus': <'Stopped'>"},
         {"Volume"}},
    };
    // gdbus monitor names the owner before the bus surely holds its match
    // rule, and a signal sent before that is lost: change the volume until
    // one gets through, then go back to the start. One sender's messages
    // arrive in order, so once the way back is seen nothing else is coming.
    MprisState state = playing();
    ASSERT_TRUE(runUntil([&] {
        if (!changes().empty())
            return true;
        state.volume = state.volume == 0.5 ? 0.625 : 0.5;
        service->publish(state);
        return false;
    })) << monitor.output();
    state = playing();
    service->publish(state);
    ASSERT_TRUE(runUntil([&] { return changes().back().find("'Volume': <0.25>") != std::string::npos; }))
        << monitor.output();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = changes().size();
        c.change(state);
        service->publish(state);
        ASSERT_TRUE(runUntil([&] { return changes().size() == before + 1; })) << monitor.output();
        const std::string line = changes().back();
        for (const auto& text : c.shown)
            EXPECT_NE(line.find(text), std::string::npos) << text << "\n" << line;
        for (const auto& text : c.absent)
            EXPECT_EQ(line.find(text), std::string::npos) << text << "\n" << line;
    }

    // The same state again is no change; the next change is the next signal.
    const std::size_t before = changes().size();
    service->publish(state);
    state.volume = 0.125;
    service->publish(state);
    ASSERT_TRUE(runUntil([&] { return changes().size() > before; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(changes().size(), before + 1);
    EXPECT_NE(changes().back().find("'Volume': <0.125>"), std::string::npos) << changes().back();
}

TEST_F(MprisTest, ASecondPlayerTakesANameOfItsOwnAndTheNamesGoWithThem)
{
    const QString busName = QStringLiteral("wavelark-second");
    QDBusConnection second = QDBusConnection::connectToBus(QString::fromStdString(test::bus().address()), busName);
    {
        MprisService other(second, QStringLiteral("Wavelark"), QStringLiteral("wavelark"), {});
        ASSERT_TRUE(other.start());
        ASSERT_TRUE(runUntil([&] { return !other.busName().isEmpty(); }));
        EXPECT_EQ(other.busName().toStdString(), Dest + ".instance" + std::to_string(::getpid()));
        const std::string listed = client({"playerctl", "--list-all"});
        EXPECT_NE(listed.find("wavelark.instance"), std::string::npos) << listed;
    }
    EXPECT_TRUE(runUntil([&] { return !test::bus().hasOwner(Dest + ".instance" + std::to_string(::getpid())); }));
    QDBusConnection::disconnectFromBus(busName);

    service.reset();
    EXPECT_TRUE(runUntil([&] { return !test::bus().hasOwner(Dest); }));
}

} // namespace
} // namespace wavelark::desktop
