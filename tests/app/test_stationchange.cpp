// Changing station while the real program records: the song in progress is
// saved as it is, from its first byte to the change, and the new station's
// recording starts with its own first byte. The change comes over MPRIS, as
// a desktop's media keys send it.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "app/appfixture.h"
#include "support/sessionbus.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;

constexpr int ExitAsked = 0;

const std::vector<std::string> Paced = {"--speed", "1", "--burst", "16384", "--metaint", "2048"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Titles of the second station, so its songs are told from the first's.
const std::vector<std::string> OtherTitles = {"--title", "B Artist 1 - B Song 1", "--title", "B Artist 2 - B Song 2",
                                              "--title", "B Artist 3 - B Song 3", "--title", "B Artist 4 - B Song 4"};

std::string tag(int k, const std::string& prefix = "")
{
    return id3v1(prefix + "Song " + std::to_string(k), prefix + "Artist " + std::to_string(k));
}

// Everything a listener of `station` gets without its metadata blocks,
// from the start of a connection: the lead-in and the songs over and over.
std::string broadcast(const SongStation& station)
{
    std::string all = station.leadIn();
    for (int round = 0; round < 3; ++round) {
        for (int k = 1; k <= static_cast<int>(songFiles().size()); ++k)
            all += station.songBytes(k);
    }
    return all;
}

std::size_t fileSize(const fs::path& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::size_t>(size);
}

// The audio of a saved file: everything before its ID3v1 tag.
std::string audioOf(const std::string& file)
{
    return file.size() >= 128 ? file.substr(0, file.size() - 128) : std::string();
}

TEST(StationChange, TheSongInProgressIsSavedAndTheNewStationStartsWhole)
{
    struct Case {
        const char* name;
        std::vector<std::string> first;  // the station playing first
        std::vector<std::string> second; // the one changed to
        std::map<std::string, std::string> options;
        std::vector<std::string> args;
        // True once the change is due.
        std::function<bool(const AppHome&, const SongStation&)> changeWhen;
        // True once the run may be closed (runs without -e1); nullptr: it ends by itself.
        std::function<bool(const AppHome&)> closeWhen;
        std::function<void(const AppHome&, const SongStation&, const SongStation&)> check;
    };

    const auto inSong2 = [](const AppHome& home, const SongStation&) {
        return fs::exists(home.music() / "Artist 1 - Song 1.mp3") && fileSize(home.path() / "buffer.mp3") >= 4096;
    };
    // Song 2 of the first station, from its first byte to the change.
    const auto song2Cut = [](const std::map<std::string, std::string>& files, const SongStation& a,
                             std::size_t expectedSize) {
        ASSERT_TRUE(files.count("Artist 2 - Song 2.mp3"));
        const std::string& file = files.at("Artist 2 - Song 2.mp3");
        const std::string audio = audioOf(file);
        EXPECT_EQ(file.substr(audio.size()), tag(2));
        EXPECT_GE(audio.size(), expectedSize);
        EXPECT_TRUE(a.songBytes(2).compare(0, audio.size(), audio) == 0) << "not song 2 from its first byte";
        if (expectedSize > 0) {
            EXPECT_EQ(audio.size(), expectedSize);
        }
    };

    const std::vector<Case> cases = {
        {"titled to titled",
         Paced,
         with(Paced, OtherTitles),
         {{"Meta", "1"}},
         {"-s1", "-r1", "-n4", "-e1"},
         inSong2,
         nullptr,
         [&](const AppHome& home, const SongStation& a, const SongStation& b) {
             const auto files = home.saved();
             song2Cut(files, a, 0);
             // The second station's first song holds what came before its
             // title too; its second is cut exactly at its titles.
             ASSERT_TRUE(files.count("B Artist 1 - B Song 1.mp3"));
             EXPECT_TRUE(files.at("B Artist 1 - B Song 1.mp3") == b.leadIn() + b.songBytes(1) + tag(1, "B "));
             ASSERT_TRUE(files.count("B Artist 2 - B Song 2.mp3"));
             EXPECT_TRUE(files.at("B Artist 2 - B Song 2.mp3") == b.songBytes(2) + tag(2, "B "));
             EXPECT_EQ(files.size(), 4u);
         }},
        {"titled to untitled",
         Paced,
         with(Paced, {"--no-meta"}),
         {{"Meta", "1"}},
         {"-s1", "-r1"},
         inSong2,
         [](const AppHome& home) {
             // Song 2 saved at the change: the buffer holds the new station.
             return fs::exists(home.music() / "Artist 2 - Song 2.mp3") && fileSize(home.path() / "buffer.mp3") >= 20000;
         },
         [&](const AppHome& home, const SongStation& a, const SongStation& b) {
             const auto files = home.saved();
             song2Cut(files, a, 0);
             // Without titles the second station's recording is a numbered
             // file, saved at close, from the station's first byte.
             ASSERT_TRUE(files.count("buffer.mp31.mp3"));
             const std::string audio = audioOf(files.at("buffer.mp31.mp3"));
             EXPECT_GE(audio.size(), 20000u);
             EXPECT_TRUE(broadcast(b).compare(0, audio.size(), audio) == 0) << "not the station from its first byte";
             EXPECT_EQ(files.size(), 3u);
         }},
        {"during reconnecting",
         with(Paced, {"--drop-after", "100000", "--away", "100000"}),
         with(Paced, OtherTitles),
         {{"Meta", "1"}, {"Reconnect", "60"}},
         {"-s1", "-r1", "-n3", "-e1"},
         [](const AppHome&, const SongStation& a) { return a.gap().has_value(); },
         nullptr,
         [&](const AppHome& home, const SongStation& a, const SongStation& b) {
             const auto files = home.saved();
             const auto gap = a.gap();
             ASSERT_TRUE(gap);
             ASSERT_EQ(gap->song, 2);
             song2Cut(files, a, gap->kept);
             ASSERT_TRUE(files.count("B Artist 1 - B Song 1.mp3"));
             EXPECT_TRUE(files.at("B Artist 1 - B Song 1.mp3") == b.leadIn() + b.songBytes(1) + tag(1, "B "));
             EXPECT_EQ(files.size(), 3u);
         }},
        {"without titles",
         Paced,
         with(Paced, OtherTitles),
         {{"Meta", "0"}, {"Music File", "rec"}},
         {"-s1", "-r1"},
         [](const AppHome& home, const SongStation&) { return fileSize(home.path() / "buffer.mp3") >= 30000; },
         [](const AppHome& home) {
             return fs::exists(home.music() / "rec1.mp3") && fileSize(home.path() / "buffer.mp3") >= 20000;
         },
         [&](const AppHome& home, const SongStation& a, const SongStation& b) {
             const auto files = home.saved();
             // Each station's recording is a numbered file of its own, from
             // the station's first byte.
             ASSERT_TRUE(files.count("rec1.mp3"));
             ASSERT_TRUE(files.count("rec2.mp3"));
             const std::string first = audioOf(files.at("rec1.mp3"));
             const std::string second = audioOf(files.at("rec2.mp3"));
             EXPECT_GE(first.size(), 30000u);
             EXPECT_GE(second.size(), 20000u);
             EXPECT_TRUE(broadcast(a).compare(0, first.size(), first) == 0);
             EXPECT_TRUE(broadcast(b).compare(0, second.size(), second) == 0);
             EXPECT_EQ(files.size(), 2u);
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionBus bus;
        ASSERT_TRUE(bus.ok());
        SongStation first(c.first);
        SongStation second(c.second);
        AppHome home(c.options, {first.url(), second.url()});
        ChildProcess app = startApp(home, c.args, bus.environment());

        ASSERT_TRUE(waitUntil([&] { return c.changeWhen(home, first); }, RunTimeout)) << home.log();
        ASSERT_TRUE(waitUntil([&] { return bus.hasOwner("org.mpris.MediaPlayer2.wavelark"); }, 20s)) << home.log();
        const std::size_t before = second.requests().size();
        bus.run({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.wavelark", "--object-path",
                 "/org/mpris/MediaPlayer2", "--method", "org.mpris.MediaPlayer2.Player.Next"});
        ASSERT_TRUE(waitUntil([&] { return second.requests().size() > before; }, 20s)) << home.log();
        if (c.closeWhen) {
            ASSERT_TRUE(waitUntil([&] { return c.closeWhen(home); }, RunTimeout)) << home.log();
            app.signal(SIGTERM);
        }
        ASSERT_EQ(app.wait(RunTimeout), ExitAsked) << home.log();

        c.check(home, first, second);
        EXPECT_EQ(home.log().find("Wavelark: "), std::string::npos) << home.log();
        EXPECT_FALSE(fs::exists(home.path() / "buffer.mp3"));
    }
}

} // namespace
} // namespace wavelark::test
