// Record-only runs ("-p0") of the real program: the songs are saved byte for
// byte as in any unattended run, while nothing at all is asked of a sound
// server. The sound server's address is a socket of the test's own that
// counts who knocks: a run that plays does, a run that only records must not.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>

#include "app/appfixture.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> Paced = {"--speed", "2", "--burst", "16384", "--metaint", "2048"};

std::string songFile(int k)
{
    return "Artist " + std::to_string(k) + " - Song " + std::to_string(k) + ".mp3";
}

std::string tag(int k)
{
    return id3v1("Song " + std::to_string(k), "Artist " + std::to_string(k));
}

// A Unix socket where libpulse would find its server. Every connection is
// counted and closed at once, so a client gives up at once too.
class KnockCounter {
public:
    explicit KnockCounter(const fs::path& path) : m_path(path)
    {
        m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        m_ok = m_socket >= 0 && path.string().size() < sizeof(address.sun_path) &&
               ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
               ::listen(m_socket, 16) == 0;
        if (m_ok)
            m_thread = std::thread([this] { run(); });
    }
    ~KnockCounter()
    {
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    KnockCounter(const KnockCounter&) = delete;
    KnockCounter& operator=(const KnockCounter&) = delete;

    bool ok() const { return m_ok; }
    std::string address() const { return "unix:" + m_path.string(); }
    int knocks() const { return m_knocks; }

private:
    void run()
    {
        constexpr int PollMs = 50; // how soon the destructor is heard
        while (!m_quit) {
            pollfd waiting{m_socket, POLLIN, 0};
            if (::poll(&waiting, 1, PollMs) <= 0)
                continue;
            const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                ++m_knocks;
                ::close(client);
            }
        }
    }

    fs::path m_path;
    int m_socket = -1;
    bool m_ok = false;
    std::atomic<bool> m_quit{false};
    std::atomic<int> m_knocks{0};
    std::thread m_thread;
};

bool mentionsSound(std::string log)
{
    for (char& c : log)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : {"sound", "pulse", "device", "audio"}) {
        if (log.find(word) != std::string::npos)
            return true;
    }
    return false;
}

// Two songs by their titles, with Meta mode on: "-p0" changes nothing of
// what is saved or how the run ends. A bad value of "-p" is no switch, so
// that run plays (into silence, with no sound server there) as before.
TEST(RecordOnly, SavesTheSongsWithoutAskingForSound)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool playing;
    };
    const Case cases[] = {
        {"-p0: recorded, not played", {"-p0", "-s1", "-r1", "-n2", "-e1"}, false},
        {"-P0 anywhere on the line", {"-s1", "-r1", "-n2", "-e1", "-P0"}, false},
        {"-p2 is no switch: played as ever", {"-p2", "-s1", "-r1", "-n2", "-e1"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SongStation station(Paced);
        AppHome home({{"Meta", "1"}}, {station.url()});
        KnockCounter soundServer(home.path() / "pulse-native");
        ASSERT_TRUE(soundServer.ok());
        ChildProcess app = startApp(home, c.args, {{"PULSE_SERVER", soundServer.address()}});
        ASSERT_EQ(app.wait(RunTimeout), 0) << home.log();

        const auto files = home.saved();
        ASSERT_EQ(files.size(), 2u) << home.log();
        EXPECT_EQ(files.at(songFile(1)), station.leadIn() + station.songBytes(1) + tag(1));
        EXPECT_EQ(files.at(songFile(2)), station.songBytes(2) + tag(2));
        EXPECT_FALSE(fs::exists(home.path() / "buffer.mp3"));
        if (c.playing) {
            EXPECT_GT(soundServer.knocks(), 0) << "a run that plays looks for its sound server";
        } else {
            EXPECT_EQ(soundServer.knocks(), 0);
            EXPECT_FALSE(mentionsSound(home.log())) << home.log();
        }
    }
}

// The run's ends keep their exit statuses without sound: a station that
// breaks in song 2 (after 100000 bytes) and comes back after 3 s goes on in
// the same file from the new connection's first whole frame; one that stays
// away past the "Reconnect" time is lost (4) with what came saved; one that
// nobody serves is not played (2). The titles and the gap are in
// history.txt as in any run.
TEST(RecordOnly, EndsAsAnyRun)
{
    struct Case {
        const char* name;
        std::optional<const char*> away; // the station breaks, for this long
        const char* reconnect;
        int status;
    };
    const Case cases[] = {
        {"back after a break", "3", "30", 0},
        {"lost for good", "100000", "4", 4},
        {"nobody serves it", std::nullopt, "4", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> serverArgs = Paced;
        if (c.away)
            serverArgs.insert(serverArgs.end(), {"--drop-after", "100000", "--away", *c.away});
        SongStation station(serverArgs);
        const std::string url =
            c.status == 2 ? "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/stream" : station.url();
        AppHome home({{"Meta", "1"}, {"Reconnect", c.reconnect}}, {url});
        ChildProcess app = startApp(home, {"-p0", "-s1", "-r1", "-n4", "-e1"});
        ASSERT_EQ(app.wait(RunTimeout), c.status) << home.log();
        EXPECT_FALSE(fs::exists(home.path() / "buffer.mp3"));
        if (!c.away)
            continue;

        const auto gap = station.gap();
        ASSERT_TRUE(gap) << "the station never broke";
        ASSERT_EQ(gap->song, 2);
        const std::string song = station.songBytes(2);
        const auto files = home.saved();
        ASSERT_TRUE(files.count(songFile(2))) << home.log();
        const std::string expected = c.status == 0 ? song.substr(0, gap->kept) + song.substr(gap->frame) + tag(2)
                                                   : song.substr(0, gap->kept) + tag(2);
        EXPECT_TRUE(files.at(songFile(2)) == expected) << "song 2 as it came, once";
        if (c.status == 0) {
            ASSERT_TRUE(files.count(songFile(3))) << home.log();
            EXPECT_TRUE(files.at(songFile(3)) == station.songBytes(3) + tag(3));
            // The titles and the gap go to history.txt without windows too.
            const std::string history = readFile(home.path() / "history.txt");
            EXPECT_NE(history.find("\tStation 1\tArtist 2 - Song 2\n"), std::string::npos) << history;
            EXPECT_NE(history.find("\tStation 1\tArtist 2 - Song 2\tgap of "), std::string::npos) << history;
        }
    }
}

// A stop signal in the middle of a song closes the run without windows as
// the window's close does: the song so far is saved under its title.
TEST(RecordOnly, StopSignalSavesTheSongInProgress)
{
    SongStation station(Paced);
    AppHome home({{"Meta", "1"}}, {station.url()});
    ChildProcess app = startApp(home, {"-p0", "-s1", "-r1"});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(home.music() / songFile(1)); }, RunTimeout)) << home.log();
    // Song 2 is under way once its first bytes are in the buffer.
    ASSERT_TRUE(waitUntil(
        [&] { return fs::exists(home.path() / "buffer.mp3") && fs::file_size(home.path() / "buffer.mp3") > 0; },
        RunTimeout));
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait(30s), 0) << home.log();
    const auto files = home.saved();
    ASSERT_TRUE(files.count(songFile(2))) << home.log();
    const std::string& part = files.at(songFile(2));
    ASSERT_GT(part.size(), 128u);
    EXPECT_EQ(part.substr(part.size() - 128), tag(2));
    EXPECT_EQ(station.songBytes(2).compare(0, part.size() - 128, part, 0, part.size() - 128), 0)
        << "the start of song 2";
    EXPECT_FALSE(fs::exists(home.path() / "buffer.mp3"));
}

std::string mappedFiles(pid_t pid)
{
    return readFile("/proc/" + std::to_string(pid) + "/maps");
}

// A record-only run of the installed pair of executables is the record-only
// executable, which loads Qt Core and no window library, nor libpulse (it
// asks no sound server for anything); a wavelark without it beside it
// (copied alone) records in its own process, as before.
// Either way the songs are what the station sent.
TEST(RecordOnly, LoadsNoWindowLibrary)
{
    struct Case {
        const char* name;
        bool alone; // wavelark copied without its sibling
        const char* runsAs;
    };
    const Case cases[] = {
        {"wavelark -p0 hands over to wavelark-record", false, "wavelark-record"},
        {"a wavelark without wavelark-record records itself", true, "wavelark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir copy;
        fs::path program = programFolder() / "wavelark";
        if (c.alone) {
            fs::copy_file(program, copy.path() / "wavelark");
            program = copy.path() / "wavelark";
        }
        SongStation station(Paced);
        AppHome home({{"Meta", "1"}}, {station.url()});
        ChildProcess app = startProgram(program, home, {"-p0", "-s1", "-r1"});
        // Recording: the first song is saved.
        ASSERT_TRUE(waitUntil([&] { return fs::exists(home.music() / songFile(1)); }, RunTimeout)) << home.log();
        std::error_code error;
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(app.pid()) + "/exe", error).filename(), c.runsAs);
        const std::string maps = mappedFiles(app.pid());
        EXPECT_NE(maps.find("libQt6Core.so"), std::string::npos) << maps;
        if (!c.alone) {
            for (const char* library : {"libQt6Widgets.so", "libQt6Gui.so", "libQt6DBus.so", "libpulse.so"})
                EXPECT_EQ(maps.find(library), std::string::npos) << library;
        }
        app.signal(SIGTERM);
        ASSERT_EQ(app.wait(30s), 0) << home.log();
        const auto files = home.saved();
        ASSERT_TRUE(files.count(songFile(1))) << home.log();
        EXPECT_EQ(files.at(songFile(1)), station.leadIn() + station.songBytes(1) + tag(1));
    }
}

// The record-only executable plays nothing: a command line without "-p0"
// is refused before anything starts, with a word on why.
TEST(RecordOnly, RecordOnlyExecutableNeedsTheSwitch)
{
    AppHome home({}, {"http://127.0.0.1:9/stream"});
    ChildProcess app = startProgram(programFolder() / "wavelark-record", home, {"-s1", "-r1", "-e1"});
    ASSERT_EQ(app.wait(RunTimeout), 1);
    EXPECT_NE(home.log().find("its command line needs -p0"), std::string::npos) << home.log();
}

} // namespace
} // namespace wavelark::test
