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
#include <cstring>
#include <thread>

#include "app/appfixture.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;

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
        SongStation station({"--speed", "2", "--burst", "16384", "--metaint", "2048"});
        AppHome home({{"Meta", "1"}}, {station.url()});
        KnockCounter soundServer(home.path() / "pulse-native");
        ASSERT_TRUE(soundServer.ok());
        ChildProcess app = startApp(home, c.args, {{"PULSE_SERVER", soundServer.address()}});
        ASSERT_EQ(app.wait(RunTimeout), 0) << home.log();

        const auto files = home.saved();
        ASSERT_EQ(files.size(), 2u) << home.log();
        EXPECT_EQ(files.at("Artist 1 - Song 1.mp3"),
                  station.leadIn() + station.songBytes(1) + id3v1("Song 1", "Artist 1"));
        EXPECT_EQ(files.at("Artist 2 - Song 2.mp3"), station.songBytes(2) + id3v1("Song 2", "Artist 2"));
        EXPECT_FALSE(fs::exists(home.path() / "buffer.mp3"));
        if (c.playing) {
            EXPECT_GT(soundServer.knocks(), 0) << "a run that plays looks for its sound server";
        } else {
            EXPECT_EQ(soundServer.knocks(), 0);
            EXPECT_FALSE(mentionsSound(home.log())) << home.log();
        }
    }
}

} // namespace
} // namespace wavelark::test
