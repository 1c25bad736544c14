// The recorder in-process: file names, tags, the encoder command line, moves,
// and the title-step rules driven with known bytes and titles.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QLocale>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/application.h"
#include "core/commandline.h"
#include "core/text.h"
#include "playback/player.h"
#include "recording/inputencoder.h"
#include "recording/recorder.h"
#include "recording/songsaver.h"
#include "support/fakedisplay.h"
#include "support/id3v2.h"
#include "support/process.h"

namespace wavelark {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string tagBytes(const std::string& song, const std::string& artist)
{
    const auto tag = makeId3v1Tag(song, artist);
    return std::string(tag.data(), tag.size());
}

TEST(Id3v1Tag, LayoutAndCuts)
{
    const std::string longSong = "A song title that is longer than thirty bytes";
    const auto tag = makeId3v1Tag(longSong, "Artist");
    const std::string t(tag.data(), tag.size());
    ASSERT_EQ(t.size(), 128u);
    EXPECT_EQ(t.substr(0, 3), "TAG");
    EXPECT_EQ(t.substr(3, 30), longSong.substr(0, 30));
    EXPECT_EQ(t.substr(33, 30), std::string("Artist") + std::string(24, '\0'));
    EXPECT_EQ(t.substr(63, 34), std::string(34, '\0')) << "album and year are empty";
    EXPECT_EQ(t.substr(97, 30), std::string("Wavelark recorded") + std::string(13, '\0'));
    EXPECT_EQ(t[127], '\0') << "genre 0";
}

TEST(PlainFileName, Table)
{
    struct Case {
        std::string name;
        bool plain;
    };
    const std::vector<Case> cases = {
        {"Artist - Song", true},
        {"O'Brien & Sons - Rock 'n' Roll; Part 2", true},
        {"Caf\xc3\xa9 - Cr\xc3\xa8me", true},
        {std::string(200, 'x'), true},
        {std::string(201, 'x'), false},
        {"", false},
        {".", false},
        {"..", false},
        // Hidden, or names that look like no name at all.
        {"...", false},
        {".hidden - song", false},
        {" . ", false},
        {"   ", false},
        {"Mr. Brightside - The Killers.", true},
        {"Artist - ...Baby One More Time", true},
        // Marks that make a file manager show the name in another order.
        {"Evil \xe2\x80\xae 3pm.exe - x", false},
        {"a\xe2\x80\xaa b", false},
        {"a\xe2\x80\x8f b", false},
        {"a\xe2\x81\xa6 b", false},
        {"a\xd8\x9c b", false},
        {"em\xe2\x80\x94 dash", true},
        {"AC/DC - Back in Black", false},
        {"../../etc/passwd", false},
        {"Who? - What", false},
        {"a\\b", false},
        {"a:b", false},
        {"a*b", false},
        {"a\"b", false},
        {"a<b", false},
        {"a>b", false},
        {"a|b", false},
        {"tab\there", false},
        {"line\nbreak", false},
        {"://music", false},
        {"del\x7f", false},
        // U+0080 to U+009F are control characters too; U+00A0 on is text.
        {"nel\xc2\x85", false},
        {"\xc2\x80", false},
        {"\xc2\x9f", false},
        {"no-break\xc2\xa0space", true},
        {"\xc2", true}, // not UTF-8, but no control character either
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isPlainFileName(c.name), c.plain);
    }
}

// The recorder names a file after a title's display form; titles as
// stations send them, the hostile ones found by fuzzing among them.
TEST(PlainFileName, DisplayFormOfStationTitles)
{
    struct Case {
        const char* name;
        std::string title;
        bool plain;
    };
    const std::vector<Case> cases = {
        {"Latin-1 title", "Caf\xe9 del Mar - Ib\xedza", true},
        {"UTF-8 title", "Caf\xc3\xa9 del Mar - Ib\xc3\xadza", true},
        {"Latin-1 bytes 0x80-0x9F decode to C1 controls", "\x99\xb0\xfa", false},
        {"Windows-1252 dash", "Artist \x96 Song", false},
        {"reference to a C1 control", "Artist &#133; Song", false},
        {"reference to a slash", "..&#47;..&#47;etc&#47;passwd", false},
        {"reference to a line break", "a&#10;b", false},
        {"reference to a dash", "Artist &#8211; Song", true},
        {"reference to a right-to-left override", "Evil &#8238;3pm.exe - x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isPlainFileName(displayText(c.title)), c.plain);
    }
}

TEST(LameCommandLine, EachQuality)
{
    const std::string path = "/home/me/Radio/buffer.mp3";
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "lame.exe -b 64 - \"/home/me/Radio/buffer.mp3\""},
        {1, "lame.exe --preset medium - \"/home/me/Radio/buffer.mp3\""},
        {2, "lame.exe --preset standard - \"/home/me/Radio/buffer.mp3\""},
        {3, "lame.exe --preset standard -f - \"/home/me/Radio/buffer.mp3\""},
        {4, "lame.exe --preset extreme - \"/home/me/Radio/buffer.mp3\""},
        {5, "lame.exe --preset extreme -f - \"/home/me/Radio/buffer.mp3\""},
    };
    for (const auto& [quality, expected] : cases) {
        SCOPED_TRACE(quality);
        EXPECT_EQ(lameCommandLine(quality, 64, path), expected);
    }
    EXPECT_EQ(lameCommandLine(0, 192, "/r/buffer.mp3"), "lame.exe -b 192 - \"/r/buffer.mp3\"");
}

TEST(MoveWithoutReplacing, RefusesAnExistingTarget)
{
    TempDir dir;
    test::writeFile(dir / "from", "new");
    test::writeFile(dir / "to", "old");
    EXPECT_FALSE(moveWithoutReplacing((dir / "from").string(), (dir / "to").string()));
    EXPECT_EQ(test::readFile(dir / "to"), "old");
    EXPECT_EQ(test::readFile(dir / "from"), "new");

    EXPECT_TRUE(moveWithoutReplacing((dir / "from").string(), (dir / "moved").string()));
    EXPECT_FALSE(fs::exists(dir / "from"));
    EXPECT_EQ(test::readFile(dir / "moved"), "new");
}

TEST(MoveWithoutReplacing, AcrossFileSystems)
{
    struct stat shm {
    }, tmp{};
    TempDir dir;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const fs::path other = fs::path("/dev/shm") / ("wavelark-move-" + std::to_string(::getpid()));
    fs::create_directory(other);
    const std::string content(300000, 'm');
    test::writeFile(dir / "from", content);
    test::writeFile(other / "taken", "old");

    EXPECT_FALSE(moveWithoutReplacing((dir / "from").string(), (other / "taken").string()));
    EXPECT_EQ(test::readFile(other / "taken"), "old");
    EXPECT_TRUE(fs::exists(dir / "from"));

    EXPECT_TRUE(moveWithoutReplacing((dir / "from").string(), (other / "song.mp3").string()));
    EXPECT_FALSE(fs::exists(dir / "from"));
    EXPECT_EQ(test::readFile(other / "song.mp3"), content);
    fs::remove_all(other);
}

// A radio with no sound server, a program folder and a music folder of its own.
class RecorderFixture : public ::testing::Test {
protected:
    RecorderFixture()
        : radio(engine, ProgramPaths{home.path().string() + "/", (home / "Wavelark.ini").string(),
                                     (home / "buffer.mp3").string()})
    {
        radio.setDisplay(&display);
        radio.updateSettings([&](Settings& s) { s.musicDir = (home / "music").string(); });
        radio.updateSettings([&](Settings& s) { s.musicFile = "rec"; });
        radio.updateSettings([&](Settings& s) { s.meta = true; });
    }

    Recorder& recorder() { return radio.recorder(); }

    // One step of a case: "T:<title>" a title arrives, "B:<bytes>" stream
    // bytes arrive, "R" the record button is pressed.
    void run(const std::vector<std::string>& steps)
    {
        for (const auto& step : steps) {
            if (step == "R") {
                recorder().toggleRecording();
            } else if (step.rfind("B:", 0) == 0) {
                recorder().streamBytes(step.data() + 2, static_cast<std::uint32_t>(step.size() - 2));
            } else if (step.rfind("T:", 0) == 0) {
                title(step.substr(2));
            } else {
                FAIL() << "unknown step " << step;
            }
        }
        // Bytes and titles are the reader thread's: they are done in order,
        // but not before the call returns.
        recorder().flush();
    }

    void title(const std::string& text)
    {
        const auto dash = text.find(" - ");
        const std::string artist = dash == std::string::npos ? std::string() : text.substr(0, dash);
        const std::string song = dash == std::string::npos ? text : text.substr(dash + 3);
        recorder().streamTitle(TitleEvent{text, artist, song, true, {}});
        recorder().flush();
    }

    // Every file under the music folder: path relative to it -> content.
    std::map<std::string, std::string> saved() const
    {
        std::map<std::string, std::string> files;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(home / "music", ec);
             !ec && it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_regular_file())
                files[fs::relative(it->path(), home / "music").string()] =
                    test::withoutId3v2(test::readFile(it->path()));
        }
        return files;
    }

    TempDir home;
    audio::AudioEngine engine;
    test::FakeDisplay display;
    Application radio;
};

struct StepCase {
    std::string name;
    std::vector<std::string> steps;
    // Saved files: name -> bytes before the 128-byte tag.
    std::map<std::string, std::string> files;
    bool meta = true;
    bool continuous = true;
    bool rewrite = false;
    std::map<std::string, std::string> existing = {};
};

TEST(Recorder, TitleStepRules)
{
    const std::vector<StepCase> cases = {
        {"one file per song, cut where the title arrives",
         {"T:A - 1", "B:aa", "R", "B:bb", "T:A - 2", "B:cc", "T:A - 3"},
         {{"A - 1.mp3", "aabb"}, {"A - 2.mp3", "cc"}}},
        {"the same title again does not cut",
         {"T:A - 1", "R", "B:aa", "T:A - 1", "B:bb", "T:A - 2"},
         {{"A - 1.mp3", "aabb"}}},
        {"a song before recording began is in the buffer from its title on",
         {"T:A - 1", "B:early", "T:A - 2", "B:full", "R", "B:more", "T:A - 3"},
         {{"A - 2.mp3", "fullmore"}}},
        {"an announcement is not saved and its bytes are dropped",
         {"T:A - 1", "R", "B:s1", "T:Visit http://ads.example/x", "B:ad", "T:A - 2", "B:s2", "T:A - 3"},
         {{"A - 1.mp3", "s1"}, {"A - 2.mp3", "s2"}}},
        {"https counts as an announcement too",
         {"T:A - 1", "R", "B:s1", "T:HTTPS://ads.example", "B:ad", "T:A - 2", "B:s2", "T:A - 3"},
         {{"A - 1.mp3", "s1"}, {"A - 2.mp3", "s2"}}},
        {"Meta off: titles cut nothing and names are numbered",
         {"T:A - 1", "R", "B:aa", "T:A - 2", "B:bb", "R", "R", "B:cc", "R"},
         {{"rec1.mp3", "aabb"}, {"rec2.mp3", "cc"}},
         false},
        {"Continious Recording off: the recording ends with its song",
         {"T:A - 1", "R", "B:aa", "T:A - 2", "B:bb", "T:A - 3"},
         {{"A - 1.mp3", "aa"}},
         true,
         false},
        {"a title that is no plain file name gets a numbered name",
         {"T:AC/DC - Who?", "R", "B:aa", "T:../x - y", "B:bb", "T:A - 3"},
         {{"rec1.mp3", "aa"}, {"rec2.mp3", "bb"}}},
        {"an existing file is kept and the song numbered",
         {"T:A - 1", "R", "B:aa", "T:A - 2"},
         {{"A - 1.mp3", "old"}, {"rec1.mp3", "aa"}},
         true,
         true,
         false,
         {{"A - 1.mp3", "old"}}},
        {"File Rewrite replaces an existing file",
         {"T:A - 1", "R", "B:aa", "T:A - 2"},
         {{"A - 1.mp3", "aa"}},
         true,
         true,
         true,
         {{"A - 1.mp3", "old"}}},
        {"numbered names skip taken numbers",
         {"T:A/1", "R", "B:aa", "T:A - 2"},
         {{"rec1.mp3", "one"}, {"rec2.mp3", "aa"}},
         true,
         true,
         false,
         {{"rec1.mp3", "one"}}},
        {"a recording switched off before any audio is no song",
         {"R", "R", "R", "R", "B:xx", "R", "B:aa", "R"},
         {{"rec1.mp3", "aa"}},
         false},
        {"a song with no audio is not saved at its title",
         {"T:A - 1", "R", "T:A - 2", "B:bb", "T:A - 3"},
         {{"A - 2.mp3", "bb"}}},
        // "S": another station opens; "N:": the title shown before a
        // station's first metadata (its name or address).
        {"a station change saves the song in progress; the new station's first bytes join its first song",
         {"T:A - 1", "R", "B:aa", "S", "B:lead", "N:http://b.example/stream", "B:more", "T:B - 1", "B:bb", "T:B - 2"},
         {{"A - 1.mp3", "aa"}, {"B - 1.mp3", "leadmorebb"}}},
        {"a station change with Continious Recording off goes on recording",
         {"T:A - 1", "R", "B:aa", "S", "N:http://b.example/stream", "B:lead", "T:B - 1", "B:bb", "T:B - 2"},
         {{"A - 1.mp3", "aa"}, {"B - 1.mp3", "leadbb"}},
         true,
         false},
        {"a station change while not recording drops the waiting song; songs start at their titles",
         {"T:A - 1", "B:aa", "S", "B:lead", "N:http://b.example/stream", "R", "B:more", "T:B - 1", "B:bb", "T:B - 2"},
         {{"B - 1.mp3", "bb"}}},
        {"Meta off: each station's recording is a numbered file",
         {"R", "B:aa", "S", "N:http://b.example/stream", "B:bb", "R"},
         {{"rec1.mp3", "aa"}, {"rec2.mp3", "bb"}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir caseHome;
        audio::AudioEngine caseEngine;
        test::FakeDisplay caseDisplay;
        Application r(caseEngine, ProgramPaths{caseHome.path().string() + "/", (caseHome / "Wavelark.ini").string(),
                                               (caseHome / "buffer.mp3").string()});
        r.setDisplay(&caseDisplay);
        const fs::path music = caseHome / "music";
        r.updateSettings([&](Settings& s) { s.musicDir = music.string(); });
        r.updateSettings([&](Settings& s) { s.musicFile = "rec"; });
        r.updateSettings([&](Settings& s) { s.meta = c.meta; });
        r.updateSettings([&](Settings& s) { s.continuousRecording = c.continuous; });
        r.updateSettings([&](Settings& s) { s.fileRewrite = c.rewrite; });
        fs::create_directories(music);
        for (const auto& [name, content] : c.existing)
            test::writeFile(music / name, content + "\n");

        for (const auto& step : c.steps) {
            if (step == "R") {
                r.recorder().toggleRecording();
            } else if (step == "S") {
                r.recorder().streamStarting();
            } else if (step.rfind("B:", 0) == 0) {
                r.recorder().streamBytes(step.data() + 2, static_cast<std::uint32_t>(step.size() - 2));
            } else if (step.rfind("N:", 0) == 0) {
                r.recorder().streamTitle(TitleEvent{step.substr(2), "", "", false, {}});
            } else {
                const std::string t = step.substr(2);
                const auto dash = t.find(" - ");
                r.recorder().streamTitle(TitleEvent{t,
                                                    dash == std::string::npos ? "" : t.substr(0, dash),
                                                    dash == std::string::npos ? t : t.substr(dash + 3),
                                                    true,
                                                    {}});
            }
        }
        r.recorder().flush();

        std::map<std::string, std::string> found;
        for (const auto& entry : fs::directory_iterator(music)) {
            std::string content = test::readFile(entry.path());
            const std::string name = entry.path().filename().string();
            if (c.existing.count(name) && content == c.existing.at(name) + "\n") {
                content.pop_back();
            } else {
                content = test::withoutId3v2(content);
                ASSERT_GE(content.size(), 128u) << name;
                EXPECT_EQ(content.substr(content.size() - 128, 3), "TAG") << name;
                content.resize(content.size() - 128);
            }
            found[name] = content;
        }
        EXPECT_EQ(found, c.files);
        EXPECT_TRUE(caseDisplay.warnings().empty());
    }
}

TEST_F(RecorderFixture, TagHoldsTheSavedSongsArtistAndTitle)
{
    run({"T:The Artist - The Song", "R", "B:abc", "T:Next - One"});
    const std::string file = test::withoutId3v2(test::readFile(home / "music" / "The Artist - The Song.mp3"));
    EXPECT_EQ(file, "abc" + tagBytes("The Song", "The Artist"));
    EXPECT_TRUE(recorder().isRecording());
    EXPECT_TRUE(display.recRecording());
}

// MP3 frames (MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417 bytes each) with
// bodies no two alike; `seed` makes another stream.
std::string frames(int count, unsigned seed)
{
    constexpr std::size_t FrameBytes = 417;
    std::string out;
    unsigned x = seed;
    for (int i = 0; i < count; ++i) {
        out += std::string("\xFF\xFB\x90\x64", 4);
        for (std::size_t k = 4; k < FrameBytes; ++k) {
            x = x * 1103515245u + 12345u;
            // Printable bytes: no frame header and no Ogg page inside.
            out += static_cast<char>(0x20 + ((x >> 16) % 0x40));
        }
    }
    return out;
}

// A song recorded across a break: the new connection's first bytes repeat
// the end of the recording (a server's resend) or not, and begin at a frame
// or inside one. What repeats goes in once; the rest from the first whole
// frame, as before.
TEST_F(RecorderFixture, ReconnectKeepsResentBytesOnce)
{
    constexpr std::size_t F = 417;
    const std::string stream = frames(40, 1);
    const std::string other = frames(40, 2);
    const std::size_t recorded = 20 * F + 100; // the break falls inside frame 20
    struct Case {
        const char* name;
        const std::string* resent; // the stream the new connection sends
        std::size_t from;          // where in it the new connection starts
        std::string expected;
    } cases[] = {
        {"resent from a frame start", &stream, 12 * F, stream},
        {"resent from inside a frame", &stream, 12 * F + 200, stream},
        {"only the frame of the break resent", &stream, 20 * F, stream},
        {"everything recorded resent", &stream, 0, stream},
        {"resumed later, nothing resent", &stream, 25 * F + 50, stream.substr(0, recorded) + stream.substr(26 * F)},
        {"other bytes", &other, 3 * F + 10, stream.substr(0, recorded) + other.substr(4 * F)},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string song = "A" + std::to_string(++n) + " - S";
        // Each case a station of its own: what the last one sent is no resend.
        recorder().streamStarting();
        run({"T:" + song, "R"});
        recorder().streamBytes(stream.data(), static_cast<std::uint32_t>(recorded));
        recorder().streamResuming();
        // In pieces, as a connection brings them; after the first, the new
        // connection names the song playing, which cuts nothing.
        constexpr std::size_t Piece = 1000;
        for (std::size_t at = c.from; at < c.resent->size(); at += Piece) {
            const std::size_t length = std::min(Piece, c.resent->size() - at);
            recorder().streamBytes(c.resent->data() + at, static_cast<std::uint32_t>(length));
            if (at == c.from)
                title(song);
        }
        run({"T:Next - " + std::to_string(n), "R"});
        const auto files = saved();
        ASSERT_TRUE(files.count(song + ".mp3"));
        const std::string& file = files.at(song + ".mp3");
        EXPECT_EQ(file.size(), c.expected.size() + 128);
        EXPECT_TRUE(file == c.expected + tagBytes("S", "A" + std::to_string(n)));
    }
}

TEST_F(RecorderFixture, DateSubfolder)
{
    radio.updateSettings([&](Settings& s) { s.dateSubfolder = true; });
    run({"T:A - 1", "R", "B:aa", "T:A - 2"});
    const std::string date = QLocale::system()
                                 .toString(QDate::currentDate(), QLocale::ShortFormat)
                                 .replace(QLatin1Char('/'), QLatin1Char('-'))
                                 .toStdString();
    const auto files = saved();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->first, date + "/A - 1.mp3");
    EXPECT_EQ(files.begin()->second, "aa" + tagBytes("1", "A"));
}

TEST_F(RecorderFixture, MetaOffNumbersFromFileNumber)
{
    radio.updateSettings([&](Settings& s) { s.meta = false; });
    radio.updateSettings([&](Settings& s) { s.fileNumber = 41; });
    run({"T:A - 1", "R", "B:x", "R"});
    EXPECT_EQ(radio.settings().fileNumber, 42);
    EXPECT_EQ(saved().count("rec42.mp3"), 1u);
    EXPECT_EQ(recorder().lastTitle(), Recorder::NoTitle);
}

// The files "unsaved-<date>.mp3" in a folder: name -> content.
std::map<std::string, std::string> unsavedFiles(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("unsaved-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".mp3")
            files[name] = test::readFile(entry.path());
    }
    return files;
}

TEST_F(RecorderFixture, FolderThatCannotBeMadeWarnsAndKeepsTheRecording)
{
    test::writeFile(home / "afile", "x");
    radio.updateSettings([&](Settings& s) { s.musicDir = (home / "afile" / "music").string(); });
    run({"T:A - 1", "R", "B:aa", "R"});
    const auto kept = unsavedFiles(home.path());
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(display.warnings().size(), 1u);
    EXPECT_EQ(display.warnings()[0],
              "Couldn't create record folder.\r\nIt is kept as " + (home / kept.begin()->first).string());
    EXPECT_EQ(kept.begin()->second, "aa" + tagBytes("1", "A"));
    EXPECT_FALSE(recorder().isRecording());
    EXPECT_FALSE(display.recRecording());

    // The close deletes the buffer, never the recording.
    radio.close();
    EXPECT_EQ(unsavedFiles(home.path()), kept);
    EXPECT_FALSE(fs::exists(home / "buffer.mp3"));
}

TEST_F(RecorderFixture, ManyNumberedFilesStillGetTheNextFreeNumber)
{
    // The title's name and more numbered names than a save ever tries one
    // by one are taken; one number in between is free.
    fs::create_directories(home / "music");
    test::writeFile(home / "music" / "A - 1.mp3", "old");
    for (int i = 1; i <= SongSaver::MaxSaveAttempts + 1; ++i) {
        if (i != 7)
            test::writeFile(home / "music" / ("rec" + std::to_string(i) + ".mp3"), "old");
    }
    run({"T:A - 1", "R", "B:first", "T:A/2", "B:second", "T:A - 3"});
    EXPECT_TRUE(display.warnings().empty());
    EXPECT_EQ(test::withoutId3v2(test::readFile(home / "music" / "rec7.mp3")), "first" + tagBytes("1", "A"));
    EXPECT_EQ(test::withoutId3v2(test::readFile(home / "music" / "rec1002.mp3")), "second" + tagBytes("A/2", ""));
    EXPECT_EQ(radio.settings().fileNumber, 1002);
    EXPECT_TRUE(unsavedFiles(home.path()).empty());
}

TEST(TakenFileNumbers, OnlyExactNumberedNamesAboveTheLastOne)
{
    TempDir dir;
    for (const char* name : {"rec3.mp3", "rec4.mp3", "rec10.mp3", "rec2.mp3", "rec04.mp3", "rec.mp3", "rec5.mp3.part",
                             "rec6.MP3", "recx7.mp3", "other8.mp3", "rec2147483648.mp3", "rec2147483647.mp3"})
        test::writeFile(dir / name, "x");
    const std::set<std::int32_t> expected = {3, 4, 10, 2147483647};
    EXPECT_EQ(takenFileNumbers(dir.path().string() + "/", "rec", 2), expected);
    EXPECT_TRUE(takenFileNumbers((dir / "missing").string() + "/", "rec", 0).empty());
}

// Two recorders in one program folder (as two processes would be): the
// second records into a buffer of its own, and each keeps its own songs.
TEST(BufferLock, SecondRecorderTakesABufferOfItsOwn)
{
    TempDir home;
    const ProgramPaths paths{home.path().string() + "/", (home / "Wavelark.ini").string(),
                             (home / "buffer.mp3").string()};
    audio::AudioEngine engineA, engineB;
    test::FakeDisplay displayA, displayB;
    Application a(engineA, paths), b(engineB, paths);
    for (auto* app : {&a, &b}) {
        app->updateSettings([&](Settings& s) { s.musicDir = (home / "music").string(); });
        app->updateSettings([&](Settings& s) { s.meta = true; });
    }
    a.setDisplay(&displayA);
    b.setDisplay(&displayB);
    a.recorder().claimBuffer();
    b.recorder().claimBuffer();
    EXPECT_EQ(a.recorder().bufferPath(), (home / "buffer.mp3").string());
    EXPECT_EQ(b.recorder().bufferPath(), (home / ("buffer-" + std::to_string(::getpid()) + ".mp3")).string());

    const auto feed = [](Recorder& r, const std::string& title, const std::string& bytes) {
        r.streamTitle(TitleEvent{title, "", title, true, {}});
        r.streamBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    };
    feed(a.recorder(), "A1", "");
    feed(b.recorder(), "B1", "");
    a.recorder().toggleRecording();
    b.recorder().toggleRecording();
    for (int i = 0; i < 50; ++i) {
        feed(a.recorder(), "A1", std::string(1000, 'a'));
        feed(b.recorder(), "B1", std::string(1000, 'b'));
    }
    feed(a.recorder(), "A2", "");
    feed(b.recorder(), "B2", "");
    a.recorder().flush();
    b.recorder().flush();
    EXPECT_EQ(test::withoutId3v2(test::readFile(home / "music" / "A1.mp3")),
              std::string(50000, 'a') + tagBytes("A1", ""));
    EXPECT_EQ(test::withoutId3v2(test::readFile(home / "music" / "B1.mp3")),
              std::string(50000, 'b') + tagBytes("B1", ""));

    b.close();
    EXPECT_TRUE(fs::exists(home / "buffer.mp3")) << "the other's buffer stays";
    EXPECT_FALSE(fs::exists(b.recorder().bufferPath()));
    a.close();
    EXPECT_FALSE(fs::exists(home / "buffer.mp3"));
    EXPECT_TRUE(displayA.warnings().empty());
    EXPECT_TRUE(displayB.warnings().empty());
}

// A buffer that holds audio when no process holds its lock was left by a
// run that was killed: it is kept before anything can empty it.
TEST(BufferLock, LeftoverBufferIsKeptAtStart)
{
    struct Case {
        const char* name;
        std::string leftover;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"audio left by a killed run", std::string(70000, 'k'), true},
        {"an empty buffer is just reused", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        test::writeFile(home / "buffer.mp3", c.leftover);
        audio::AudioEngine engine;
        test::FakeDisplay display;
        Application app(engine, ProgramPaths{home.path().string() + "/", (home / "Wavelark.ini").string(),
                                             (home / "buffer.mp3").string()});
        app.setDisplay(&display);
        app.recorder().claimBuffer();
        const auto kept = unsavedFiles(home.path());
        if (!c.kept) {
            EXPECT_TRUE(kept.empty());
            EXPECT_TRUE(display.warnings().empty());
            continue;
        }
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept.begin()->second, c.leftover);
        ASSERT_EQ(display.warnings().size(), 1u);
        EXPECT_EQ(display.warnings()[0],
                  "A recording left by an earlier run is kept as " + (home / kept.begin()->first).string());
        EXPECT_EQ(fs::file_size(home / "buffer.mp3"), 0u);
    }
}

TEST_F(RecorderFixture, NothingCapturedSavesNothing)
{
    recorder().saveRecording();
    EXPECT_TRUE(saved().empty());
    EXPECT_TRUE(display.warnings().empty());
}

// The unattended rules: counted songs, time and size limits.
TEST_F(RecorderFixture, CountedRunSavesThatManySongsThenCloses)
{
    radio.setCommandLine(parseCommandLine({"-r1", "-n2", "-e1"}));
    run({"T:A - 1", "B:a1", "T:A - 2", "B:a2", "T:A - 3", "B:a3"});
    EXPECT_EQ(static_cast<int>(display.count("close")), 1);
    EXPECT_FALSE(radio.commandLine().recordSwitch);
    const auto files = saved();
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at("A - 1.mp3"), "a1" + tagBytes("1", "A"));
    EXPECT_EQ(files.at("A - 2.mp3"), "a2" + tagBytes("2", "A"));
}

TEST_F(RecorderFixture, CountedRunWithoutExitStopsRecording)
{
    radio.setCommandLine(parseCommandLine({"-r1", "-n1"}));
    run({"T:A - 1", "B:a1", "T:A - 2", "B:a2", "T:A - 3", "B:a3", "T:A - 4", "B:a4", "T:A - 5"});
    EXPECT_EQ(static_cast<int>(display.count("close")), 0);
    EXPECT_EQ(saved().size(), 1u) << "the run's recording has ended after one song";
    EXPECT_FALSE(recorder().isRecording());
}

TEST_F(RecorderFixture, TimeLimitSavesAndCloses)
{
    radio.setCommandLine(parseCommandLine({"-r1", "-t1", "-e1"}));
    radio.applyCommandLine();
    EXPECT_TRUE(radio.unattendedTimer().isActive());
    run({"T:A - 1", "B:a1"});
    for (int tick = 0; tick < 5; ++tick) {
        radio.unattendedTick();
        EXPECT_EQ(static_cast<int>(display.count("close")), 0) << "tick " << tick;
    }
    radio.unattendedTick();
    EXPECT_EQ(static_cast<int>(display.count("close")), 1);
    EXPECT_EQ(saved().at("A - 1.mp3"), "a1" + tagBytes("1", "A"));
    EXPECT_FALSE(radio.commandLine().recordSwitch);
    radio.unattendedTick();
    EXPECT_FALSE(radio.unattendedTimer().isActive());
    // The run's recording is over: a later title records nothing.
    run({"B:late", "T:A - 2", "B:a2", "T:A - 3"});
    EXPECT_EQ(saved().size(), 1u);
}

TEST_F(RecorderFixture, SizeLimitCountsMusicFolderAndBuffer)
{
    // 1 024 000 bytes per unit: one unit is reached by what the folder holds
    // plus the buffer.
    fs::create_directories(home / "music" / "sub");
    // Writes of the buffer may sit in the stdio buffer (a few KB) before the
    // file's size shows them; the amounts here are well above that.
    test::writeFile(home / "music" / "sub" / "old.mp3", std::string(1024000 - 25000, 'o'));
    radio.setCommandLine(parseCommandLine({"-r1", "-d1"}));
    radio.applyCommandLine();
    EXPECT_TRUE(radio.unattendedTimer().isActive());
    run({"T:A - 1", "B:" + std::string(10000, 'a')});
    radio.unattendedTick();
    EXPECT_TRUE(radio.commandLine().recordSwitch) << "not full yet";
    run({"B:" + std::string(20000, 'b')});
    radio.unattendedTick();
    EXPECT_FALSE(radio.commandLine().recordSwitch);
    EXPECT_FALSE(radio.recorder().isRecording());
    EXPECT_EQ(static_cast<int>(display.count("close")), 0) << "no -e1: the program stays open";
    EXPECT_EQ(saved().at("A - 1.mp3"), std::string(10000, 'a') + std::string(20000, 'b') + tagBytes("1", "A"));
}

TEST_F(RecorderFixture, TimersOfApplyCommandLine)
{
    struct Case {
        std::vector<std::string> args;
        bool timerRuns;
        bool runsAfterOneTick;
    };
    const std::vector<Case> cases = {
        {{"-t5", "-e1"}, true, false}, {{"-d700"}, false, false},      {{"-r1", "-d700"}, true, true},
        {{"-r1", "-t60"}, true, true}, {{"-r1", "-n3"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        radio.unattendedTimer().stop();
        radio.setCommandLine(parseCommandLine(c.args));
        radio.applyCommandLine();
        EXPECT_EQ(radio.unattendedTimer().isActive(), c.timerRuns);
        if (c.timerRuns) {
            radio.unattendedTick();
            EXPECT_EQ(radio.unattendedTimer().isActive(), c.runsAfterOneTick);
        }
        EXPECT_EQ(static_cast<int>(display.count("close")), 0);
    }
}

// The stream's reader thread hands bytes and titles on while the window
// thread changes the settings (Options OK) and ticks an unattended run: each
// song still holds exactly its own bytes, and File Number counts every save.
// Built with -DWAVELARK_SANITIZE=thread this also shows the threads share
// nothing unguarded.
TEST_F(RecorderFixture, TitlesFromTheReaderWhileTheWindowChangesSettings)
{
    constexpr int Songs = 40;
    radio.setCommandLine(parseCommandLine({"-r1", "-t600"}));
    radio.applyCommandLine();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (int song = 1; song <= Songs + 1; ++song) {
            const std::string title = "A/" + std::to_string(song); // not a plain name: numbered
            recorder().streamTitle(TitleEvent{title, "A", std::to_string(song), true, {}});
            for (int chunk = 0; chunk < 20; ++chunk) {
                const std::string bytes = "s" + std::to_string(song) + ".";
                recorder().streamBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            }
        }
        done = true;
    });
    int changes = 0;
    while (!done) {
        radio.updateSettings([&](Settings& s) {
            s.musicFile = "rec";
            s.scanTimer = 10 + changes % 5;
        });
        radio.unattendedTick();
        QCoreApplication::processEvents();
        ++changes;
    }
    reader.join();
    recorder().flush();
    QCoreApplication::processEvents();

    const auto files = saved();
    ASSERT_EQ(files.size(), static_cast<std::size_t>(Songs));
    for (int song = 1; song <= Songs; ++song) {
        SCOPED_TRACE(song);
        std::string expected;
        for (int chunk = 0; chunk < 20; ++chunk)
            expected += "s" + std::to_string(song) + ".";
        const auto found = files.find("rec" + std::to_string(song) + ".mp3");
        ASSERT_NE(found, files.end());
        EXPECT_EQ(found->second, expected + tagBytes(std::to_string(song), "A"));
    }
    EXPECT_EQ(radio.settings().fileNumber, Songs);
    EXPECT_TRUE(display.warnings().empty());
}

// A program of three songs (tones of their own under a slow swell, so they
// move like music) with half a second of silence between each two, as one
// continuous 128 kbit/s MP3: the songs' boundaries lie inside the audio, as
// on a station. Made once.
struct PausedProgram {
    static constexpr double SongSeconds = 9.0;
    static constexpr double PauseSeconds = 0.5;
    std::string mp3;
    // Where the music of song k (from 0) starts, in seconds of the program.
    static double songStart(int k) { return k * (SongSeconds + PauseSeconds); }
    // The stream's byte at `seconds` of the program (lame puts 1105 samples
    // before the first; 16000 bytes a second).
    static std::size_t byteAt(double seconds) { return static_cast<std::size_t>((seconds + 1105.0 / 44100) * 16000); }
};

const PausedProgram& pausedProgram()
{
    static TempDir dir;
    static const PausedProgram program = [] {
        std::vector<std::string> parts;
        const char* tones[] = {"330", "550", "770"};
        for (int k = 0; k < 3; ++k) {
            const std::string song = (dir / ("song" + std::to_string(k) + ".wav")).string();
            test::runCommand({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", song, "synth",
                              std::to_string(PausedProgram::SongSeconds), "sine", tones[k], "tremolo", "0.5", "40",
                              "vol", "0.5"});
            if (k > 0) {
                const std::string pause = (dir / ("pause" + std::to_string(k) + ".wav")).string();
                test::runCommand({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", pause, "trim", "0",
                                  std::to_string(PausedProgram::PauseSeconds)});
                parts.push_back(pause);
            }
            parts.push_back(song);
        }
        const std::string wav = (dir / "program.wav").string();
        const std::string mp3 = (dir / "program.mp3").string();
        std::vector<std::string> join{"sox"};
        join.insert(join.end(), parts.begin(), parts.end());
        join.push_back(wav);
        test::runCommand(join);
        // -t: no Xing/LAME frame; no tag options: no ID3 tags.
        test::runCommand({"lame", "--quiet", "-b", "128", "--cbr", "-t", wav, mp3});
        return PausedProgram{test::readFile(mp3)};
    }();
    return program;
}

// Stations send a title seconds before or after the music changes; the cut
// goes to the pause between the songs, whichever side of the block it lies,
// and exactly to the block when that sits in the pause. "Split Window" 0
// cuts at the block, as a station without the search is cut. A promotion's
// title inside a song, followed by the song's title again, cuts nothing.
// Whatever the cuts, the saved songs laid end to end are the stream.
TEST_F(RecorderFixture, SongsAreCutAtThePauseBetweenThem)
{
    const PausedProgram& program = pausedProgram();
    ASSERT_GT(program.mp3.size(), 400000u);
    struct Title {
        double seconds; // where its block sits in the program
        std::string text;
    };
    struct Case {
        const char* name;
        int splitWindow;
        std::vector<Title> titles; // after "A - Song 1" at the start
        bool atBlocks;             // each cut exactly where its block is
    } cases[] = {
        {"titles exact",
         6,
         {{PausedProgram::songStart(1), "A - Song 2"}, {PausedProgram::songStart(2), "A - Song 3"}},
         true},
        {"titles 2.5 s late",
         6,
         {{PausedProgram::songStart(1) + 2.5, "A - Song 2"}, {PausedProgram::songStart(2) + 2.5, "A - Song 3"}},
         false},
        {"titles 2 s early",
         6,
         {{PausedProgram::songStart(1) - 2.0, "A - Song 2"}, {PausedProgram::songStart(2) - 2.0, "A - Song 3"}},
         false},
        {"a promotion inside the first song",
         6,
         {{3.0, "Now on air: Wavelark FM"},
          {5.0, "A - Song 1"},
          {PausedProgram::songStart(1), "A - Song 2"},
          {PausedProgram::songStart(2), "A - Song 3"}},
         true},
        {"Split Window=0, titles 2.5 s late",
         0,
         {{PausedProgram::songStart(1) + 2.5, "A - Song 2"}, {PausedProgram::songStart(2) + 2.5, "A - Song 3"}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home / "music");
        fs::remove(home / "cutoffsets.txt");
        radio.updateSettings([&](Settings& s) { s.splitWindow = c.splitWindow; });
        recorder().streamStarting();
        title("A - Song 1");
        if (!recorder().isRecording())
            recorder().toggleRecording();
        std::size_t at = 0;
        const auto bytesTo = [&](std::size_t end) {
            for (; at < end; at += std::min<std::size_t>(4000, end - at)) {
                const std::size_t n = std::min<std::size_t>(4000, end - at);
                recorder().streamBytes(program.mp3.data() + at, static_cast<std::uint32_t>(n));
            }
        };
        std::vector<std::size_t> blocks;
        for (const Title& t : c.titles) {
            bytesTo(PausedProgram::byteAt(t.seconds));
            title(t.text);
            blocks.push_back(at);
        }
        bytesTo(program.mp3.size());
        // The program ends with the station: the song in progress is saved.
        recorder().toggleRecording();
        QCoreApplication::processEvents();

        const auto files = saved();
        ASSERT_EQ(files.size(), 3u);
        std::string joined;
        std::vector<std::size_t> starts;
        for (const char* name : {"A - Song 1.mp3", "A - Song 2.mp3", "A - Song 3.mp3"}) {
            const auto found = files.find(name);
            ASSERT_NE(found, files.end()) << name;
            ASSERT_GT(found->second.size(), 128u);
            starts.push_back(joined.size());
            joined += found->second.substr(0, found->second.size() - 128); // less its ID3v1 tag
        }
        EXPECT_TRUE(joined == program.mp3) << "the saved songs are the stream, nothing lost or twice";
        for (int k = 1; k <= 2; ++k) {
            SCOPED_TRACE(k);
            const std::size_t cut = starts[static_cast<std::size_t>(k)];
            const std::size_t block = blocks[blocks.size() - 3 + static_cast<std::size_t>(k)];
            if (c.atBlocks) {
                // At the end of the frame the block interrupted.
                EXPECT_GE(cut, block);
                EXPECT_LT(cut, block + 420);
            } else {
                EXPECT_GE(cut, PausedProgram::byteAt(PausedProgram::songStart(k) - PausedProgram::PauseSeconds));
                EXPECT_LE(cut, PausedProgram::byteAt(PausedProgram::songStart(k)));
            }
        }
        EXPECT_TRUE(display.warnings().empty());
    }
}

// A song kept by Keep Song that cannot go to the music folder is kept in
// the program folder, tagged, as a recording that cannot be saved is, and
// one warning says where.
TEST_F(RecorderFixture, AKeptSongThatCannotBeSavedIsKeptInTheProgramFolder)
{
    test::writeFile(home / "music", "not a folder");
    recorder().streamStarting();
    run({"T:A - 1", "B:song one, as it came"});
    EXPECT_EQ(recorder().keepSong("A - 1"), SongKept::AtItsEnd);
    run({"T:A - 2", "B:song two"});
    QCoreApplication::processEvents();

    ASSERT_EQ(display.warnings().size(), 1u);
    const std::string warning = display.warnings()[0];
    const std::string start = "Couldn't create record folder.\r\nIt is kept as ";
    ASSERT_EQ(warning.rfind(start, 0), 0u) << warning;
    const fs::path kept = warning.substr(start.size());
    EXPECT_EQ(kept.parent_path(), home.path());
    EXPECT_EQ(kept.filename().string().rfind("unsaved-", 0), 0u) << kept;
    EXPECT_EQ(test::withoutId3v2(test::readFile(kept)), "song one, as it came" + tagBytes("1", "A"));
}

TEST_F(RecorderFixture, FolderArgumentKeepsItsCase)
{
    radio.setCommandLine(parseCommandLine({"-F\"/tmp/My Music\""}));
    radio.applyCommandLine();
    EXPECT_EQ(radio.settings().musicDir, "/tmp/My Music");
}

} // namespace
} // namespace wavelark
