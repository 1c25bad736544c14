// Where the real program cuts the songs of a station whose titles come early
// or late: musicprogram.py plays tone songs with known pauses and crossfades,
// and measurecuts.py tells how many seconds of each song the saved files
// hold of other songs or miss of their own.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <optional>

#include "app/appfixture.h"

namespace wavelark::test {
namespace {

constexpr int ProgramSongs = 6;
// The recording saves songs 1 to 5; song 1 is left out of the measure, as a
// recording of a live station starts inside a song.
constexpr int RecordedSongs = ProgramSongs - 1;
constexpr int FirstMeasured = 2;
constexpr double PauseSeconds = 0.6;
// A cut that finds the music's own boundary misplaces at most this much of a song.
constexpr double FoundBoundarySeconds = 0.5;
// A cut exactly at a boundary's pause: two analysis windows, at the file's two ends.
constexpr double ExactSeconds = 0.1;
// How far the measure may be off what the title blocks' places give: two
// windows and the rest of the frame a block interrupts.
constexpr double MeasureSlackSeconds = 0.1;

QJsonObject readJson(const fs::path& path)
{
    const std::string text = readFile(path);
    return QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size()))).object();
}

// musicprogram.py on a free loopback port, at full speed.
class MusicStation {
public:
    explicit MusicStation(const std::vector<std::string>& extraArgs) : m_port(freeLoopbackPort())
    {
        std::vector<std::string> argv{"python3",
                                      std::string(WAVELARK_TEST_TOOLS) + "/musicprogram.py",
                                      std::to_string(m_port),
                                      "--songs",
                                      std::to_string(ProgramSongs),
                                      "--song-seconds",
                                      "14",
                                      "--pause",
                                      "0.6",
                                      "--speed",
                                      "0"};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        argv.insert(argv.end(), {"--expect", expect().string()});
        m_server = ChildProcess(argv, {}, m_dir / "server.log");
        EXPECT_TRUE(waitUntil([this] { return fs::exists(expect() / "ready"); }, std::chrono::seconds(60)))
            << "musicprogram.py did not start: " << readFile(m_dir / "server.log");
        m_program = readJson(expect() / "program.json");
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/stream"; }
    fs::path expect() const { return m_dir / "expect"; }
    // Piece n (from 1): the bytes from one title's block to the next's, on whole frames.
    std::string piece(int n) const { return readFile(expect() / ("piece" + std::to_string(n) + ".bin")); }
    // Decoded seconds of the program where the boundary after song k lies.
    double boundary(int k) const { return m_program["boundaries"].toArray()[k - 1].toObject()["seconds"].toDouble(); }
    // Where the block with song k's title sits (the first one), in the same time.
    double titleAt(int k) const
    {
        for (const auto& title : m_program["titles"].toArray()) {
            if (title.toObject()["song"].toInt() == k)
                return title.toObject()["seconds"].toDouble();
        }
        ADD_FAILURE() << "no title for song " << k;
        return 0;
    }

private:
    TempDir m_dir;
    int m_port = 0;
    ChildProcess m_server;
    QJsonObject m_program;
};

std::string songFile(int k)
{
    return "Artist " + std::to_string(k) + " - Song " + std::to_string(k) + ".mp3";
}

// measurecuts.py's verdict on a recording: per song from FirstMeasured on.
struct Measure {
    QJsonObject all;
    QJsonObject song(int k) const { return all["songs"].toArray()[k - FirstMeasured].toObject(); }
};

Measure measure(const MusicStation& station, const AppHome& home, int last)
{
    const fs::path out = home.path() / "measure.json";
    std::string log;
    const int status =
        runCommand({"python3", std::string(WAVELARK_TEST_TOOLS) + "/measurecuts.py", station.expect().string(),
                    home.music().string(), "--first", std::to_string(FirstMeasured), "--last", std::to_string(last),
                    "--out", out.string()},
                   &log);
    EXPECT_EQ(status, 0) << log;
    return Measure{readJson(out)};
}

enum class Expect {
    BlocksExact,     // cut at the title blocks, which sit in the pauses
    AtTheBlocks,     // cut at the title blocks, wherever they are
    BoundariesFound, // cut at the music's own boundaries
};

struct Case {
    const char* name;
    std::vector<std::string> stationArgs;
    std::optional<const char*> splitWindow;
    Expect expect;
    int promoSong = 0; // the song a promotion's title interrupts
};

// Records songs 1 to RecordedSongs of the case's station with the real
// program (record only) and checks the files and the measure.
void recordAndMeasure(const Case& c)
{
    MusicStation station(c.stationArgs);
    std::map<std::string, std::string> options{{"Meta", "1"}};
    if (c.splitWindow)
        options["Split Window"] = *c.splitWindow;
    AppHome home(options, {station.url()});
    ChildProcess app = startApp(home, {"-p0", "-s1", "-r1", "-n" + std::to_string(RecordedSongs), "-e1"});
    ASSERT_EQ(app.wait(RunTimeout), 0) << home.log();

    const auto files = home.saved();
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files)
        names.push_back(name);
    std::vector<std::string> expectedNames;
    for (int k = 1; k <= RecordedSongs; ++k)
        expectedNames.push_back(songFile(k));
    EXPECT_EQ(names, expectedNames) << "one file per song";

    if (c.expect != Expect::BoundariesFound) {
        // With no promotion, piece k is song k's.
        for (int k = 1; k <= RecordedSongs; ++k) {
            SCOPED_TRACE("song " + std::to_string(k));
            ASSERT_TRUE(files.count(songFile(k)));
            const std::string tag = id3v1("Song " + std::to_string(k), "Artist " + std::to_string(k));
            EXPECT_TRUE(files.at(songFile(k)) == station.piece(k) + tag) << "the bytes between the title blocks";
        }
    }

    const Measure result = measure(station, home, RecordedSongs);
    EXPECT_TRUE(result.all["unmatched"].toArray().isEmpty()) << "a file for no song";
    for (int k = FirstMeasured; k <= RecordedSongs; ++k) {
        SCOPED_TRACE("song " + std::to_string(k));
        const QJsonObject song = result.song(k);
        const double misplaced = song["misplaced"].toDouble();
        switch (c.expect) {
        case Expect::BlocksExact: EXPECT_LE(misplaced, ExactSeconds); break;
        case Expect::BoundariesFound:
            EXPECT_LE(misplaced, FoundBoundarySeconds)
                << "other " << song["other"].toDouble() << " s, missing " << song["missing"].toDouble() << " s";
            if (k == c.promoSong) {
                EXPECT_EQ(song["files"].toArray().size(), 1);
            }
            break;
        case Expect::AtTheBlocks: {
            // A late title leaves the next song's start (after the
            // pause's first half) in this file, and this song's start
            // in the file before.
            const double late = station.titleAt(k + 1) - station.boundary(k) - PauseSeconds / 2;
            const double lateBefore = station.titleAt(k) - station.boundary(k - 1) - PauseSeconds / 2;
            EXPECT_NEAR(song["other"].toDouble(), late, MeasureSlackSeconds);
            EXPECT_NEAR(song["missing"].toDouble(), lateBefore, MeasureSlackSeconds);
            break;
        }
        }
    }
}

// Where the title blocks are good enough to cut at, the program cuts there
// as it always has: exactly at the block when the titles come in their
// pauses, and everywhere when "Split Window" is 0, so each song holds the
// titles' lateness of the next one and misses as much of its own start.
TEST(Cuts, AtTheTitleBlocks)
{
    const Case cases[] = {
        {"titles exact", {}, std::nullopt, Expect::BlocksExact},
        {"Split Window=0: titles 2.5 s late",
         {"--offset", "2.5", "--jitter", "0.3", "--seed", "3"},
         "0",
         Expect::AtTheBlocks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recordAndMeasure(c);
    }
}

// Titles early or late: the program finds the pause near the title, or,
// between songs that cross-fade, the crossfade near the lateness it has
// learnt from the station's pauses; a short title inside a song that then
// comes back is no song of its own.
TEST(Cuts, AtTheMusicsBoundaries)
{
    const Case cases[] = {
        {"titles 2.5 s late",
         {"--offset", "2.5", "--jitter", "0.3", "--seed", "3"},
         std::nullopt,
         Expect::BoundariesFound},
        {"titles 2 s early",
         {"--offset", "-2", "--jitter", "0.3", "--seed", "4"},
         std::nullopt,
         Expect::BoundariesFound},
        // The pauses after songs 1 and 2 teach the station's lateness; the
        // crossfades after that have no pause to find.
        {"titles 5 s late, crossfades after two pauses",
         {"--offset", "5", "--kinds", "pause,pause,crossfade"},
         std::nullopt,
         Expect::BoundariesFound},
        // The lateness learnt is only near where each crossfade lies: the
        // cut goes to where the sound turns from one song to the next.
        {"titles 4 s late +-0.3 s, crossfades after two pauses",
         {"--offset", "4", "--jitter", "0.3", "--seed", "8", "--kinds", "pause,pause,crossfade"},
         std::nullopt,
         Expect::BoundariesFound},
        {"a promotion's title inside song 3", {"--promo", "3"}, std::nullopt, Expect::BoundariesFound, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recordAndMeasure(c);
    }
}

} // namespace
} // namespace wavelark::test
