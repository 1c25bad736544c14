// Unattended runs of the real program: it tunes a local station, records by
// the command line's rules and closes by itself (or on SIGTERM), leaving the
// songs it saved byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include "app/appfixture.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;

// The songs are sent at twice real time after a short burst. The first
// title's block comes after a lead-in of only 2048 bytes (the metadata
// interval), before anything the decoder could play for long, so the title
// arrives while the stream is still opening.
const std::vector<std::string> Paced = {"--speed", "2", "--burst", "16384", "--metaint", "2048"};

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Unattended, CountedRunSavesSongsByTitleAndCloses)
{
    SongStation station(Paced);
    AppHome home({{"Meta", "1"}}, {station.url()});
    ChildProcess app = startApp(home, {"-s1", "-r1", "-n2", "-e1"});
    ASSERT_EQ(app.wait(RunTimeout), 0) << home.log();

    const auto files = home.saved();
    ASSERT_EQ(files.size(), 2u) << home.log();
    // Recorded from the moment the stream opened: every byte that came
    // while it opened, the title that came meanwhile naming them.
    EXPECT_EQ(files.at("Artist 1 - Song 1.mp3"), station.leadIn() + station.songBytes(1) + id3v1("Song 1", "Artist 1"));

    EXPECT_EQ(files.at("Artist 2 - Song 2.mp3"), station.songBytes(2) + id3v1("Song 2", "Artist 2"));
    EXPECT_FALSE(fs::exists(home.path() / "buffer.mp3"));
    EXPECT_EQ(iniValue(home.settings(), "File Number"), "0");
}

// A server that sends as fast as it can: the first titles and songs all
// arrive while the stream opens, and none of them is lost.
TEST(Unattended, FastServerLosesNoSongWhileTheStreamOpens)
{
    SongStation station({"--speed", "0", "--metaint", "2048"});
    AppHome home({{"Meta", "1"}}, {station.url()});
    ChildProcess app = startApp(home, {"-s1", "-r1", "-n2", "-e1"});
    ASSERT_EQ(app.wait(RunTimeout), 0) << home.log();
    const auto files = home.saved();
    ASSERT_EQ(files.size(), 2u) << home.log();
    EXPECT_EQ(files.at("Artist 1 - Song 1.mp3"), station.leadIn() + station.songBytes(1) + id3v1("Song 1", "Artist 1"));
    EXPECT_EQ(files.at("Artist 2 - Song 2.mp3"), station.songBytes(2) + id3v1("Song 2", "Artist 2"));
}

TEST(Unattended, FileRewrite)
{
    struct Case {
        const char* name;
        const char* rewrite;
        const char* savedAs;
        const char* fileNumber;
    };
    const Case cases[] = {
        {"off: the old file stays, the song takes a number", "0", "rec8.mp3", "8"},
        {"on: the old file is replaced", "1", "Artist 2 - Song 2.mp3", "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SongStation station(Paced);
        AppHome home({{"Meta", "1"}, {"File Rewrite", c.rewrite}, {"Music File", "rec"}, {"File Number", "7"}},
                     {station.url()});
        fs::create_directories(home.music());
        writeFile(home.music() / "Artist 2 - Song 2.mp3", "old");
        ChildProcess app = startApp(home, {"-s1", "-r1", "-n2", "-e1"});
        ASSERT_EQ(app.wait(RunTimeout), 0) << home.log();
        const auto files = home.saved();
        EXPECT_EQ(files.at(c.savedAs), station.songBytes(2) + id3v1("Song 2", "Artist 2"));
        if (std::string(c.rewrite) == "0") {
            EXPECT_EQ(files.at("Artist 2 - Song 2.mp3"), "old");
        }
        EXPECT_EQ(iniValue(home.settings(), "File Number"), c.fileNumber);
    }
}

TEST(Unattended, DateSubfolder)
{
    SongStation station(Paced);
    AppHome home({{"Meta", "1"}, {"Date Subfolder", "1"}}, {station.url()});
    ChildProcess app = startApp(home, {"-s1", "-r1", "-n2", "-e1"});
    ASSERT_EQ(app.wait(RunTimeout), 0) << home.log();
    const auto files = home.saved();
    ASSERT_EQ(files.size(), 2u);
    fs::path folder;
    for (const auto& [name, content] : files) {
        const fs::path p(name);
        ASSERT_EQ(std::distance(p.begin(), p.end()), 2) << name << " is not in a subfolder";
        folder = p.parent_path();
    }
    EXPECT_FALSE(folder.empty());
    EXPECT_EQ(files.at((folder / "Artist 2 - Song 2.mp3").string()),
              station.songBytes(2) + id3v1("Song 2", "Artist 2"));
}

TEST(Unattended, TitlesThatNameNoFileAndAnnouncements)
{
    std::vector<std::string> args = Paced;
    for (const char* title :
         {"Artist 1 - Song 1", "AC/DC - Who? What?", "Visit http://ads.example/now", "Artist 4 - Song 4"}) {
        args.push_back("--title");
        args.push_back(title);
    }
    SongStation station(args);
    AppHome home({{"Meta", "1"}, {"Music File", "rec"}}, {station.url()});
    ChildProcess app = startApp(home, {"-s1", "-r1", "-n3", "-e1"});
    ASSERT_EQ(app.wait(RunTimeout), 0) << home.log();

    const auto files = home.saved();
    for (const auto& [name, content] : files)
        EXPECT_EQ(name.find("http"), std::string::npos) << name;
    ASSERT_EQ(files.size(), 3u);
    EXPECT_TRUE(files.count("Artist 1 - Song 1.mp3"));
    EXPECT_EQ(files.at("rec1.mp3"), station.songBytes(2) + id3v1("Who? What?", "AC/DC"));
    // A run with arguments does not restart the buffer at a title change, so
    // the song after an announcement is saved with the announcement's bytes
    // in front; the song itself is whole.
    EXPECT_TRUE(endsWith(files.at("Artist 4 - Song 4.mp3"), station.songBytes(4) + id3v1("Song 4", "Artist 4")));
    EXPECT_EQ(iniValue(home.settings(), "File Number"), "1");
}

// Titles that would make hidden or blank-looking files, or names a file
// manager shows in another order, take numbered names like other titles
// that are no plain file name.
TEST(Unattended, TitlesThatLookLikeNoNameOrReorderTakeNumberedNames)
{
    const std::vector<std::string> titles = {
        "Artist 1 - Song 1", ".hidden - song", "...", " . ", "   ", "Evil \xe2\x80\xae\x33pm.exe - x"};
    std::vector<std::string> args = Paced;
    std::vector<fs::path> songs;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        args.insert(args.end(), {"--title", titles[i]});
        songs.push_back(songFiles()[i % songFiles().size()]);
    }
    SongStation station(args, songs);
    AppHome home({{"Meta", "1"}, {"Music File", "rec"}}, {station.url()});
    ChildProcess app = startApp(home, {"-s1", "-r1", "-n6", "-e1"});
    ASSERT_EQ(app.wait(RunTimeout), 0) << home.log();

    const auto files = home.saved();
    ASSERT_EQ(files.size(), 6u) << home.log();
    EXPECT_TRUE(files.count("Artist 1 - Song 1.mp3"));
    for (int k = 2; k <= 6; ++k) {
        SCOPED_TRACE(titles[static_cast<std::size_t>(k - 1)]);
        const std::string name = "rec" + std::to_string(k - 1) + ".mp3";
        ASSERT_TRUE(files.count(name)) << name;
        const std::string& file = files.at(name);
        EXPECT_EQ(file.size(), station.songBytes(k).size() + 128);
        EXPECT_TRUE(file.rfind(station.songBytes(k), 0) == 0) << name << " holds song " << k << ", whole";
    }
    EXPECT_EQ(iniValue(home.settings(), "File Number"), "5");
}

TEST(Unattended, MetaOffRecordsUntilTerminatedUnderANumberedName)
{
    SongStation station(Paced);
    AppHome home({{"Meta", "0"}, {"Music File", "take"}, {"File Number", "5"}}, {station.url()});
    ChildProcess app = startApp(home, {"-s1", "-r1", "-n1", "-e1"});
    // Without Meta mode titles cut nothing, so the count never runs out.
    ASSERT_TRUE(waitUntil(
        [&] { return fs::exists(home.path() / "buffer.mp3") && fs::file_size(home.path() / "buffer.mp3") > 150000; },
        RunTimeout))
        << home.log();
    EXPECT_TRUE(app.running());
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait(30s), 0) << home.log();

    const auto files = home.saved();
    ASSERT_EQ(files.size(), 1u);
    const std::string& take = files.at("take6.mp3");
    EXPECT_GT(take.size(), 150000u + 128);
    EXPECT_EQ(take.substr(take.size() - 128, 3), "TAG");
    EXPECT_EQ(iniValue(home.settings(), "File Number"), "6");
    EXPECT_FALSE(fs::exists(home.path() / "buffer.mp3"));
}

TEST(Unattended, TerminatedDuringASongSavesItUnderItsTitle)
{
    SongStation station(Paced);
    AppHome home({{"Meta", "1"}}, {station.url()});
    ChildProcess app = startApp(home, {"-s1", "-r1"});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(home.music() / "Artist 1 - Song 1.mp3"); }, RunTimeout))
        << home.log();
    // Song 2 is under way.
    std::this_thread::sleep_for(500ms);
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait(30s), 0) << home.log();
    const auto files = home.saved();
    ASSERT_TRUE(files.count("Artist 2 - Song 2.mp3")) << home.log();
    const std::string& part = files.at("Artist 2 - Song 2.mp3");
    ASSERT_TRUE(endsWith(part, id3v1("Song 2", "Artist 2")));
    EXPECT_EQ(station.songBytes(2).compare(0, part.size() - 128, part, 0, part.size() - 128), 0)
        << "the start of song 2";
}

TEST(Unattended, ExitSwitchAloneKeepsTheProgramOpen)
{
    SongStation station(Paced);
    AppHome home({{"Meta", "1"}}, {station.url()});
    ChildProcess app = startApp(home, {"-s1", "-e1"});
    ASSERT_TRUE(waitUntil([&] { return !station.requests().empty(); }, 30s));
    // Two title changes go by (the songs heard are written to the history)
    // without recording or closing.
    const auto songsHeard = [&] {
        const std::string history = readFile(home.path() / "history.txt");
        return std::count(history.begin(), history.end(), '\n');
    };
    ASSERT_TRUE(waitUntil([&] { return songsHeard() >= 3; }, 30s)) << home.log();
    EXPECT_TRUE(app.running());
    EXPECT_TRUE(home.saved().empty());
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait(30s), 0) << home.log();
    const std::string ini = home.settings();
    EXPECT_EQ(iniValue(ini, "File Number"), "0");
    EXPECT_EQ(iniValue(ini, "Input Device"), "-1");
}

TEST(Unattended, SizeLimitSavesAndCloses)
{
    SongStation station(Paced);
    AppHome home({{"Meta", "1"}}, {station.url()});
    // The folder is all but full: a little of the stream fills it.
    fs::create_directories(home.music());
    writeFile(home.music() / "filler.bin", std::string(1024000 - 30000, 'f'));
    ChildProcess app = startApp(home, {"-s1", "-r1", "-d1", "-e1"});
    // The limit is checked every ten seconds.
    ASSERT_EQ(app.wait(RunTimeout), 0) << home.log();
    const auto files = home.saved();
    EXPECT_TRUE(files.count("filler.bin"));
    std::uint64_t recorded = 0;
    for (const auto& [name, content] : files) {
        if (name != "filler.bin") {
            EXPECT_TRUE(endsWith(name, ".mp3")) << name;
            recorded += content.size();
        }
    }
    EXPECT_GE(recorded, 30000u - 8192) << "recorded up to the limit";
    EXPECT_FALSE(fs::exists(home.path() / "buffer.mp3"));
}

TEST(Unattended, TimeLimitOfOneMinute)
{
    SongStation station({"--speed", "1", "--burst", "16384"});
    AppHome home({{"Meta", "0"}, {"Music File", "timed"}}, {station.url()});
    const auto start = std::chrono::steady_clock::now();
    ChildProcess app = startApp(home, {"-s1", "-r1", "-t1", "-e1"});
    ASSERT_EQ(app.wait(150s), 0) << home.log();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 55s) << "six ticks of ten seconds";
    const auto files = home.saved();
    ASSERT_EQ(files.size(), 1u);
    // About a minute of a 16000 bytes/s stream.
    EXPECT_GT(files.at("timed1.mp3").size(), 40u * 16000);
}

} // namespace
} // namespace wavelark::test
