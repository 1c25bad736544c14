// The real program on the Linux desktop: a private session bus, a private
// sound server and a local station whose titles change every few seconds.
// playerctl sees and drives it as the desktop's media keys and widgets do,
// a stand-in notification server gets the song notifications while the
// window is hidden, and the recent titles go to history.txt. Without a bus
// the program runs as it always did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "app/appfixture.h"
#include "support/pulseserver.h"
#include "support/sessionbus.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string Player = "--player=wavelark";
const std::string Dest = "org.mpris.MediaPlayer2.wavelark";

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string playerctl(const SessionBus& bus, std::vector<std::string> args)
{
    args.insert(args.begin(), {"playerctl", Player});
    std::string out;
    bus.run(args, &out);
    return trimmed(out);
}

std::string mprisCall(const SessionBus& bus, const std::string& interface, const std::string& method)
{
    std::string out;
    bus.run({"gdbus", "call", "--session", "--dest", Dest, "--object-path", "/org/mpris/MediaPlayer2", "--method",
             interface + "." + method},
            &out);
    return out;
}

// The null sink's volume on the program's 0..65535 scale.
int sinkVolume(const PulseServer& pulse)
{
    const std::string out = pulse.pactl({"get-sink-volume", "wl_null"});
    const auto at = out.find("front-left:");
    if (at == std::string::npos)
        return -1;
    const long raw = std::strtol(out.c_str() + at + 11, nullptr, 10);
    return static_cast<int>((raw * 65535 + 32768) / 65536);
}

// history.txt's lines as (station, title).
std::vector<std::pair<std::string, std::string>> history(const AppHome& home)
{
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(readFile(home.path() / "history.txt"));
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find('\t');
        const auto second = line.find('\t', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            lines.push_back({"<malformed>", line});
        else
            lines.push_back({line.substr(first + 1, second - first - 1), line.substr(second + 1)});
    }
    return lines;
}

// A bus client left running (gdbus monitor), its output in a file.
class Monitor {
public:
    Monitor(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
        : m_child(argv, env, m_dir / "out")
    {}
    std::string output() const { return readFile(m_dir / "out"); }

private:
    TempDir m_dir;
    ChildProcess m_child;
};

// Half a second or more of the null sink's monitor, and whether its loudest
// sample passes `check`.
bool heard(const PulseServer& pulse, const std::function<bool(int)>& check)
{
    const std::string pcm = pulse.captureMonitor(1.5);
    return pcm.size() >= 44100 * 4 / 2 && check(peakLevel(pcm));
}

// A program run on the test's own bus and sound server (headless).
struct Desktop {
    PulseServer pulse;
    SessionBus bus;
    std::map<std::string, std::string> environment() const
    {
        auto env = pulse.environment();
        for (const auto& [k, v] : bus.environment())
            env[k] = v;
        return env;
    }
};

TEST(Desktop, PlayerctlSeesAndDrivesAPlayingWavelark)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.pulse.ok());
    ASSERT_TRUE(desktop.bus.ok());
    const SessionBus& bus = desktop.bus;
    SongStation station({"--speed", "1", "--metaint", "4000"});
    AppHome home({{"Meta", "1"}}, {station.url("/one"), station.url("/two"), station.url("/three")});
    ChildProcess app = startApp(home, {"-s1", "-v5"}, desktop.environment());

    ASSERT_TRUE(waitUntil([&] { return playerctl(bus, {"status"}) == "Playing"; }, 30s))
        << playerctl(bus, {"status"}) << "\n"
        << home.log();
    std::string identity;
    bus.run({"gdbus", "call", "--session", "--dest", Dest, "--object-path", "/org/mpris/MediaPlayer2", "--method",
             "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2", "Identity"},
            &identity);
    EXPECT_NE(identity.find("'Wavelark'"), std::string::npos) << identity;

    // The songs change every four seconds: title and artist follow, the
    // station stays.
    const std::regex song(R"(Song (\d)\|Artist (\d)\|Station 1\|http://127\.0\.0\.1:\d+/one)");
    const std::string format = "{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{xesam:url}}";
    std::string first;
    ASSERT_TRUE(waitUntil(
        [&] {
            first = playerctl(bus, {"metadata", "--format", format});
            return std::regex_match(first, song);
        },
        30s))
        << first;
    Monitor monitor({"gdbus", "monitor", "--session", "--dest", Dest}, bus.environment());
    ASSERT_TRUE(waitUntil([&] { return monitor.output().find("is owned by") != std::string::npos; }, 10s));
    std::string next;
    ASSERT_TRUE(waitUntil(
        [&] {
            next = playerctl(bus, {"metadata", "--format", format});
            return next != first;
        },
        20s))
        << next;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(next, m, song)) << next;
    EXPECT_EQ(m[1], m[2]) << "the song's own artist";
    EXPECT_TRUE(waitUntil([&] { return monitor.output().find("'xesam:title': <'Song") != std::string::npos; }, 10s))
        << monitor.output();
    EXPECT_NE(monitor.output().find("PropertiesChanged"), std::string::npos);

    // Play-pause is the Mute button: silence on the sink, then the tone again.
    playerctl(bus, {"play-pause"});
    ASSERT_TRUE(waitUntil([&] { return playerctl(bus, {"status"}) == "Paused"; }, 10s));
    EXPECT_TRUE(waitUntil([&] { return heard(desktop.pulse, [](int peak) { return peak < 100; }); }, 20s))
        << "still heard while paused";
    EXPECT_NE(monitor.output().find("'PlaybackStatus': <'Paused'>"), std::string::npos) << monitor.output();
    playerctl(bus, {"play-pause"});
    ASSERT_TRUE(waitUntil([&] { return playerctl(bus, {"status"}) == "Playing"; }, 10s));
    EXPECT_TRUE(waitUntil([&] { return heard(desktop.pulse, [](int peak) { return peak > 1000; }); }, 20s))
        << "not heard again after resuming";

    // Next and previous step through the station list as the Seek strips do.
    struct Step {
        const char* command;
        const char* station;
        const char* path;
    };
    for (const Step& s : {Step{"next", "Station 2", "/two"}, Step{"next", "Station 3", "/three"},
                          Step{"next", "Station 1", "/one"}, Step{"previous", "Station 3", "/three"}}) {
        SCOPED_TRACE(std::string(s.command) + " to " + s.station);
        const std::size_t before = station.requests().size();
        playerctl(bus, {s.command});
        EXPECT_TRUE(waitUntil(
            [&] {
                return playerctl(bus, {"metadata", "xesam:album"}) == s.station;
            },
            20s))
            << playerctl(bus, {"metadata", "xesam:album"});
        ASSERT_TRUE(waitUntil([&] { return station.requests().size() > before; }, 20s));
        EXPECT_EQ(station.requests().back(), std::string("GET ") + s.path + " HTTP/1.1");
        EXPECT_TRUE(waitUntil([&] { return playerctl(bus, {"status"}) == "Playing"; }, 20s));
    }

    // The volume is the master volume, both ways.
    EXPECT_NEAR(std::stod(playerctl(bus, {"volume"})), 30000.0 / 65535, 0.001) << "-v5 set it";
    playerctl(bus, {"volume", "0.5"});
    EXPECT_TRUE(waitUntil([&] { return std::abs(sinkVolume(desktop.pulse) - 32768) <= 2; }, 10s))
        << sinkVolume(desktop.pulse);
    desktop.pulse.pactl({"set-sink-volume", "wl_null", "16384"});
    EXPECT_TRUE(waitUntil([&] { return std::abs(std::stod(playerctl(bus, {"volume"})) - 0.25) < 0.001; }, 10s))
        << playerctl(bus, {"volume"});
    EXPECT_NE(monitor.output().find("'Volume': <0.25"), std::string::npos) << monitor.output();

    // Quit closes the program the normal way.
    mprisCall(bus, "org.mpris.MediaPlayer2", "Quit");
    EXPECT_EQ(app.wait(30s), 0) << home.log();
    EXPECT_FALSE(bus.hasOwner(Dest));

    // One line per title heard, none twice in a row, all of them songs.
    const auto heard = history(home);
    ASSERT_GE(heard.size(), 3u) << readFile(home.path() / "history.txt");
    for (std::size_t i = 0; i < heard.size(); ++i) {
        SCOPED_TRACE(heard[i].first + " / " + heard[i].second);
        EXPECT_TRUE(std::regex_match(heard[i].second, std::regex(R"(Artist (\d) - Song \1)")));
        EXPECT_TRUE(std::regex_match(heard[i].first, std::regex(R"(Station \d)")));
        if (i > 0) {
            EXPECT_NE(heard[i], heard[i - 1]);
        }
    }
}

// Songs whose titles begin like the texts shown while a station opens (a
// server's status line, "reconnecting..") are songs like any other: the
// media-player service says Playing with the song's title, and the recent
// titles keep them.
TEST(Desktop, TitlesThatLookLikeStatusTextsAreSongs)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.pulse.ok());
    ASSERT_TRUE(desktop.bus.ok());
    const SessionBus& bus = desktop.bus;
    SongStation station({"--speed", "1", "--metaint", "4000", "--title", "ICY Bears - Spring", "--title",
                         "HTTP/2 - Live", "--title", "reconnecting - Tonight"});
    AppHome home({{"Meta", "1"}}, {station.url()});
    ChildProcess app = startApp(home, {"-s1"}, desktop.environment());

    const std::string format = "{{status}}|{{xesam:artist}}|{{xesam:title}}";
    for (const char* expected : {"Playing|ICY Bears|Spring", "Playing|HTTP/2|Live", "Playing|reconnecting|Tonight"}) {
        SCOPED_TRACE(expected);
        EXPECT_TRUE(waitUntil(
            [&] {
                return playerctl(bus, {"metadata", "--format", format}) == expected;
            },
            30s))
            << playerctl(bus, {"metadata", "--format", format}) << "\n"
            << home.log();
    }
    mprisCall(bus, "org.mpris.MediaPlayer2", "Quit");
    EXPECT_EQ(app.wait(30s), 0) << home.log();

    const auto heard = history(home);
    for (const char* title : {"ICY Bears - Spring", "HTTP/2 - Live", "reconnecting - Tonight"}) {
        SCOPED_TRACE(title);
        EXPECT_NE(std::find(heard.begin(), heard.end(), std::pair<std::string, std::string>("Station 1", title)),
                  heard.end())
            << readFile(home.path() / "history.txt");
    }
}

// The main window's top-left corner on the X server, from xwininfo.
std::optional<std::pair<int, int>> windowCorner(const std::map<std::string, std::string>& x, bool* viewable)
{
    std::string out;
    if (runCommand({"xwininfo", "-name", "Wavelark v 2.01"}, &out, x) != 0)
        return std::nullopt;
    std::smatch m;
    if (!std::regex_search(out, m,
                           std::regex(R"(Absolute upper-left X:\s+(-?\d+)\s+Absolute upper-left Y:\s+(-?\d+))")))
        return std::nullopt;
    if (viewable)
        *viewable = out.find("IsViewable") != std::string::npos;
    return std::make_pair(std::stoi(m[1]), std::stoi(m[2]));
}

bool windowViewable(const std::map<std::string, std::string>& x)
{
    bool viewable = false;
    return windowCorner(x, &viewable) && viewable;
}

TEST(Desktop, SongNotificationsOnlyWhileTheWindowIsHidden)
{
    for (const char* tool : {"Xvfb", "xwininfo", "xdotool"})
        if (runCommand({"sh", "-c", std::string("command -v ") + tool}) != 0)
            GTEST_SKIP() << tool << " is not installed";

    struct Case {
        const char* setting;
        bool notifies;
    };
    for (const Case& c : {Case{"1", true}, Case{"0", false}}) {
        SCOPED_TRACE(std::string("Song Notifications=") + c.setting);
        Desktop desktop;
        ASSERT_TRUE(desktop.pulse.ok());
        ASSERT_TRUE(desktop.bus.ok());
        NotificationServer notifications(desktop.bus);
        ASSERT_TRUE(notifications.ok()) << notifications.log();
        SongStation station({"--speed", "1", "--metaint", "4000"});
        // A chosen recording input, so no question covers the window.
        AppHome home({{"Meta", "1"}, {"Input Device", "0"}, {"Song Notifications", c.setting}}, {station.url()});

        TempDir xdir;
        ChildProcess xvfb;
        const auto display = startXvfb(xvfb, xdir / "xvfb.log");
        ASSERT_TRUE(display.has_value()) << readFile(xdir / "xvfb.log");
        const std::map<std::string, std::string> x{{"DISPLAY", *display}};
        ASSERT_TRUE(waitUntil([&] { return runCommand({"xwininfo", "-root"}, nullptr, x) == 0; }, 10s));

        auto env = desktop.environment();
        env["DISPLAY"] = x.at("DISPLAY");
        env["QT_QPA_PLATFORM"] = "xcb";
        env["WAVELARK_HOME"] = home.path().string() + "/";
        ChildProcess app({std::string(WAVELARK_BINARY_DIR) + "/src/wavelark", "-s1", "-v5"}, env,
                         home.path() / "app.log");
        ASSERT_TRUE(waitUntil([&] { return windowViewable(x); }, 20s)) << home.log();
        ASSERT_TRUE(waitUntil([&] { return desktop.bus.hasOwner(Dest); }, 20s)) << home.log();

        // Songs change while the window is up: nothing is notified.
        ASSERT_TRUE(waitUntil([&] { return history(home).size() >= 2; }, 30s)) << home.log();
        EXPECT_TRUE(notifications.notifications().empty()) << notifications.log();

        // "---" takes the window to the tray: caption bar at (2, 70) in the
        // main panel's interior, which starts at (2, 2); the button at (355, 1).
        const auto corner = windowCorner(x, nullptr);
        ASSERT_TRUE(corner.has_value());
        runCommand({"xdotool", "mousemove", std::to_string(corner->first + 2 + 2 + 1 + 355 + 12),
                    std::to_string(corner->second + 2 + 70 + 1 + 1 + 8), "click", "1"},
                   nullptr, x);
        ASSERT_TRUE(waitUntil([&] { return !windowViewable(x); }, 10s));

        const std::size_t heardBefore = history(home).size();
        ASSERT_TRUE(waitUntil([&] { return history(home).size() >= heardBefore + 2; }, 30s)) << home.log();
        if (c.notifies) {
            // One per song heard while hidden.
            std::vector<SeenNotification> seen;
            std::vector<std::pair<std::string, std::string>> hiddenHeard;
            ASSERT_TRUE(waitUntil(
                [&] {
                    seen = notifications.notifications();
                    hiddenHeard = history(home);
                    return seen.size() >= 2 && seen.size() == hiddenHeard.size() - heardBefore;
                },
                10s))
                << notifications.log();
            EXPECT_EQ(seen[0].replacesId, 0u);
            for (std::size_t i = 0; i < seen.size(); ++i) {
                SCOPED_TRACE(seen[i].summary);
                EXPECT_EQ(seen[i].appName, "Wavelark");
                EXPECT_EQ(seen[i].icon, "wavelark");
                EXPECT_TRUE(std::regex_match(seen[i].summary, std::regex(R"(Artist (\d) - Song \1)")));
                EXPECT_EQ(seen[i].body, "Station 1");
                // Each one replaces the one before: the server's first id.
                if (i > 0) {
                    EXPECT_EQ(seen[i].replacesId, 1u);
                }
            }
            EXPECT_EQ(seen.back().summary, hiddenHeard.back().second) << "the song just heard last";
        } else {
            EXPECT_TRUE(notifications.notifications().empty()) << notifications.log();
        }

        // Raised through the bus, the window is back and notifications stop.
        std::string raised;
        desktop.bus.run({"gdbus", "call", "--session", "--dest", Dest, "--object-path", "/org/mpris/MediaPlayer2",
                         "--method", "org.mpris.MediaPlayer2.Raise"},
                        &raised);
        ASSERT_TRUE(waitUntil([&] { return windowViewable(x); }, 10s)) << raised;
        const std::size_t shown = notifications.notifications().size();
        const std::size_t heardShown = history(home).size();
        ASSERT_TRUE(waitUntil([&] { return history(home).size() >= heardShown + 1; }, 30s)) << home.log();
        EXPECT_EQ(notifications.notifications().size(), shown) << notifications.log();

        app.signal(SIGTERM);
        EXPECT_EQ(app.wait(30s), 0) << home.log();
    }
}

// The clipboard as another program on the X server reads it (Tk, as many
// desktop programs do); nothing when it holds no text.
std::optional<std::string> clipboardText(const std::map<std::string, std::string>& x)
{
    std::string out;
    if (runCommand({"python3", "-c",
                    "import sys, tkinter\nroot = tkinter.Tk()\nroot.withdraw()\n"
                    "sys.stdout.write(root.clipboard_get())"},
                   &out, x) != 0)
        return std::nullopt;
    return out;
}

// Ctrl+C on the main window puts the song that plays, as the station names
// it, on the desktop's clipboard.
TEST(Desktop, CtrlCPutsTheSongTitleOnTheClipboard)
{
    for (const char* tool : {"Xvfb", "xwininfo", "xdotool", "python3"})
        if (runCommand({"sh", "-c", std::string("command -v ") + tool}) != 0)
            GTEST_SKIP() << tool << " is not installed";
    if (runCommand({"python3", "-c", "import tkinter"}) != 0)
        GTEST_SKIP() << "python3's tkinter is not installed";

    Desktop desktop;
    ASSERT_TRUE(desktop.pulse.ok());
    ASSERT_TRUE(desktop.bus.ok());
    SongStation station({"--speed", "1", "--metaint", "4000"});
    AppHome home({{"Meta", "1"}, {"Input Device", "0"}}, {station.url()});

    TempDir xdir;
    ChildProcess xvfb;
    const auto display = startXvfb(xvfb, xdir / "xvfb.log");
    ASSERT_TRUE(display.has_value()) << readFile(xdir / "xvfb.log");
    const std::map<std::string, std::string> x{{"DISPLAY", *display}};
    ASSERT_TRUE(waitUntil([&] { return runCommand({"xwininfo", "-root"}, nullptr, x) == 0; }, 10s));
    EXPECT_EQ(clipboardText(x), std::nullopt) << "nothing copied yet";

    auto env = desktop.environment();
    env["DISPLAY"] = x.at("DISPLAY");
    env["QT_QPA_PLATFORM"] = "xcb";
    env["WAVELARK_HOME"] = home.path().string() + "/";
    ChildProcess app({std::string(WAVELARK_BINARY_DIR) + "/src/wavelark", "-s1"}, env, home.path() / "app.log");
    ASSERT_TRUE(waitUntil([&] { return windowViewable(x); }, 20s)) << home.log();
    std::string info;
    ASSERT_EQ(runCommand({"xwininfo", "-name", "Wavelark v 2.01"}, &info, x), 0);
    std::smatch id;
    ASSERT_TRUE(std::regex_search(info, id, std::regex(R"(Window id: (0x[0-9a-f]+))"))) << info;
    const std::string window = std::to_string(std::stoul(id[1].str(), nullptr, 16));
    // A song plays and has been heard.
    ASSERT_TRUE(waitUntil([&] { return !history(home).empty(); }, 30s)) << home.log();

    // The window takes the keys once it has the focus; until then a press
    // goes nowhere and is made again.
    std::optional<std::string> copied;
    ASSERT_TRUE(waitUntil(
        [&] {
            runCommand({"xdotool", "windowfocus", "--sync", window}, nullptr, x);
            runCommand({"xdotool", "key", "--clearmodifiers", "ctrl+c"}, nullptr, x);
            copied = clipboardText(x);
            return copied.has_value();
        },
        20s))
        << home.log();
    EXPECT_TRUE(std::regex_match(*copied, std::regex(R"(Artist (\d) - Song \1)"))) << *copied;
    // A title heard, as the station sent it (the recent titles follow each
    // change a moment later).
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto heard = history(home);
            return std::find(heard.begin(), heard.end(), std::make_pair(std::string("Station 1"), *copied)) !=
                   heard.end();
        },
        10s))
        << *copied << "\n"
        << readFile(home.path() / "history.txt");

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), 0) << home.log();
}

TEST(Desktop, WithoutASessionBusNothingChanges)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
    };
    TempDir nowhere;
    const std::vector<Case> cases = {
        {"no bus named", {}},
        {"a bus that is not there", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (nowhere / "bus").string()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SongStation station({"--speed", "2", "--burst", "16384", "--metaint", "2048"});
        AppHome home({{"Meta", "1"}}, {station.url()});
        // Titles show (and go into the history) as their songs are heard,
        // behind the network buffer: by the end of the third song the
        // second has been heard.
        ChildProcess app = startApp(home, {"-s1", "-r1", "-n3", "-e1"}, c.env);
        ASSERT_EQ(app.wait(RunTimeout), 0) << home.log();
        EXPECT_EQ(home.saved().size(), 3u) << home.log();
        std::string log = home.log();
        std::transform(log.begin(), log.end(), log.begin(), [](unsigned char ch) { return std::tolower(ch); });
        EXPECT_EQ(log.find("bus"), std::string::npos) << "nothing is said about the bus:\n" << home.log();
        // The recent titles are kept all the same.
        const auto heard = history(home);
        ASSERT_GE(heard.size(), 2u);
        EXPECT_EQ(heard[0], std::make_pair(std::string("Station 1"), std::string("Artist 1 - Song 1")));
        EXPECT_EQ(heard[1], std::make_pair(std::string("Station 1"), std::string("Artist 2 - Song 2")));
    }
}

TEST(Desktop, ATitleGoesIntoTheHistoryOnlyOnceItsSongIsHeard)
{
    // The station sends its first 1.8 seconds at once, then keeps pace: the
    // second song's title arrives about 3 s in, some 2.5 s before anyone can
    // hear the second song. The run ends as soon as the first song is
    // saved, at that title, with the first song heard for some 2 s.
    SongStation station({"--burst", "28672"});
    AppHome home({{"Meta", "1"}}, {station.url()});
    ChildProcess app = startApp(home, {"-s1", "-r1", "-n1", "-e1"});
    ASSERT_EQ(app.wait(RunTimeout), 0) << home.log();
    ASSERT_EQ(home.saved().size(), 1u) << home.log();
    const auto heard = history(home);
    ASSERT_EQ(heard.size(), 1u) << readFile(home.path() / "history.txt");
    EXPECT_EQ(heard[0], std::make_pair(std::string("Station 1"), std::string("Artist 1 - Song 1")));
}

TEST(Desktop, AHistoryThatCannotBeWrittenIsSaidOnceAndLosesNothingElse)
{
    SongStation station({"--speed", "2", "--burst", "16384", "--metaint", "2048"});
    AppHome home({{"Meta", "1"}}, {station.url()});
    // A folder where the file would be: every write fails.
    fs::create_directories(home.path() / "history.txt");
    ChildProcess app = startApp(home, {"-s1", "-r1", "-n2", "-e1"});
    ASSERT_EQ(app.wait(RunTimeout), 0) << home.log();
    EXPECT_EQ(home.saved().size(), 2u) << "the recording goes on";
    const std::string log = home.log();
    const std::string warning = "Wavelark: Can't write the recent titles to the file:";
    ASSERT_NE(log.find(warning), std::string::npos) << log;
    EXPECT_EQ(log.find(warning), log.rfind(warning)) << "said once:\n" << log;
    EXPECT_NE(log.find("Is a directory"), std::string::npos) << log;
}

} // namespace
} // namespace wavelark::test
