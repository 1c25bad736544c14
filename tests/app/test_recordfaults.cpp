// Faults while the real program records unattended: folders it cannot write,
// disks that fill up, a run killed mid-song, two runs sharing one program
// folder, stations that fail or drop. Whatever happens, every byte recorded
// is somewhere on disk, one warning says where, and the exit status tells a
// script how the run ended.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sstream>

#include <sys/mount.h>
#include <unistd.h>

#include "app/appfixture.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;

// The exit statuses the manual page documents.
constexpr int ExitAsked = 0;
constexpr int ExitNotPlayed = 2;
constexpr int ExitSaveFailed = 3;
constexpr int ExitStationLost = 4;

const std::vector<std::string> Paced = {"--speed", "2", "--burst", "16384", "--metaint", "2048"};

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The warnings a headless run printed ("Wavelark: <text>"), each with its
// second line if it has one.
std::vector<std::string> warnings(const std::string& log)
{
    std::vector<std::string> found;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Wavelark: ", 0) == 0) {
            found.push_back(line.substr(10));
        } else if (!found.empty() && found.back().size() && found.back().back() == '\r') {
            found.back() += "\n" + line;
        }
    }
    return found;
}

// The warnings that speak of recordings (start-up notes about a missing
// sound device are not counted).
std::vector<std::string> recordWarnings(const std::string& log)
{
    std::vector<std::string> found;
    for (const auto& w : warnings(log)) {
        if (w.find("record") != std::string::npos || w.find("kept") != std::string::npos)
            found.push_back(w);
    }
    return found;
}

// The path a warning names after "It is kept as " (or "is kept as ").
std::string keptPath(const std::string& warning)
{
    const std::string marker = "kept as ";
    const auto at = warning.find(marker);
    if (at == std::string::npos)
        return {};
    std::string path = warning.substr(at + marker.size());
    while (!path.empty() && (path.back() == '\r' || path.back() == '\n'))
        path.pop_back();
    return path;
}

std::map<std::string, std::string> unsavedFiles(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("unsaved-", 0) == 0 && endsWith(name, ".mp3"))
            files[entry.path().string()] = readFile(entry.path());
    }
    return files;
}

// A tmpfs on `path` for the test's life: a disk that fills or is read-only.
class Tmpfs {
public:
    Tmpfs(const fs::path& path, const std::string& size) : m_path(path)
    {
        fs::create_directories(path);
        m_mounted = ::geteuid() == 0 && ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~Tmpfs()
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    bool mounted() const { return m_mounted; }
    bool makeReadOnly() { return ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
    fs::path m_path;
    bool m_mounted = false;
};

// Each case records a local station with "-r1 -n2 -e1" and Meta mode on;
// the first song's save (or the buffer itself) fails. The recording must
// survive, in one piece, where one warning says.
TEST(RecordFaults, SavesThatFailKeepTheRecording)
{
    enum class Where { MusicIsAFile, MusicReadOnly, MusicFull, ProgramFull, ProgramReadOnly };
    struct Case {
        const char* name;
        Where where;
        const char* warningStart;
        bool needsMount;
    };
    const Case cases[] = {
        {"music folder path is a file", Where::MusicIsAFile, "Couldn't create record folder.\r", false},
        {"music folder read-only", Where::MusicReadOnly, "Couldn't save the recording in ", true},
        {"music folder on a full disk", Where::MusicFull, "Couldn't save the recording in ", true},
        {"program folder on a disk that fills mid-song", Where::ProgramFull,
         "Couldn't write the recording (No space left on device).\r", true},
        {"program folder read-only", Where::ProgramReadOnly, "Couldn't open the buffer file ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsMount && ::geteuid() != 0) {
            std::cout << "[  SKIPPED ] " << c.name << ": mounting a tmpfs needs root\n";
            continue;
        }
        SongStation station(Paced);
        // Meta off for the read-only music folder: numbered names, where a
        // save that kept trying would burn a thousand numbers.
        const bool meta = c.where != Where::MusicReadOnly;
        AppHome home({{"Meta", meta ? "1" : "0"}, {"Music File", "rec"}, {"File Number", "3"}}, {station.url()});
        fs::path program = home.path();
        std::optional<Tmpfs> disk;
        switch (c.where) {
        case Where::MusicIsAFile: writeFile(home.music(), "not a folder"); break;
        case Where::MusicReadOnly:
            disk.emplace(home.music(), "1m");
            ASSERT_TRUE(disk->mounted());
            ASSERT_TRUE(disk->makeReadOnly());
            break;
        case Where::MusicFull:
            disk.emplace(home.music(), "64k");
            ASSERT_TRUE(disk->mounted());
            writeFile(home.music() / "filler.bin", std::string(60 * 1024, 'f'));
            break;
        case Where::ProgramFull:
        case Where::ProgramReadOnly:
            program = home.path() / "program";
            disk.emplace(program, c.where == Where::ProgramFull ? "48k" : "1m");
            ASSERT_TRUE(disk->mounted());
            fs::copy_file(home.path() / "Wavelark.ini", program / "Wavelark.ini");
            fs::copy_file(home.path() / "servers.lst", program / "servers.lst");
            if (c.where == Where::ProgramReadOnly) {
                ASSERT_TRUE(disk->makeReadOnly());
            }
            break;
        }
        ChildProcess app = startApp(home, {"-s1", "-r1", "-n2", "-e1"}, {{"WAVELARK_HOME", program.string()}});
        // With Meta off no title ends the song: the close does.
        if (!meta) {
            ASSERT_TRUE(waitUntil(
                [&] { return fs::exists(program / "buffer.mp3") && fs::file_size(program / "buffer.mp3") > 20000; },
                RunTimeout));
            app.signal(SIGTERM);
        }
        EXPECT_EQ(app.wait(RunTimeout), ExitSaveFailed) << home.log();

        const auto shown = recordWarnings(home.log());
        ASSERT_EQ(shown.size(), 1u) << home.log();
        EXPECT_EQ(shown[0].rfind(c.warningStart, 0), 0u) << shown[0];
        const std::string ini = readFile(program / "Wavelark.ini");
        EXPECT_EQ(iniValue(ini, "File Number"), "3") << "a failed save uses up no number";

        if (c.where == Where::ProgramReadOnly) {
            EXPECT_NE(shown[0].find("Nothing is recorded."), std::string::npos) << shown[0];
            EXPECT_FALSE(fs::exists(program / "buffer.mp3"));
            continue;
        }
        const auto kept = unsavedFiles(program);
        ASSERT_EQ(kept.size(), 1u) << home.log();
        EXPECT_EQ(keptPath(shown[0]), kept.begin()->first);
        std::string audio = kept.begin()->second;
        // A disk that is full may have no room for the tag.
        if (endsWith(audio, id3v1("Song 1", "Artist 1")))
            audio.resize(audio.size() - 128);
        ASSERT_GT(audio.size(), 4096u);
        if (!meta) {
            // Meta off records the stream as it comes, titles' songs in a row.
            std::string sent;
            for (int k = 1; k <= 4; ++k)
                sent += station.songBytes(k);
            EXPECT_NE((sent + sent).find(audio.substr(0, 4096)), std::string::npos);
        } else if (c.where == Where::ProgramFull) {
            // What fitted of the first song, recorded from the moment the
            // stream opened.
            const std::string sent = station.leadIn() + station.songBytes(1);
            EXPECT_EQ(sent.compare(0, audio.size(), audio), 0) << "the bytes kept are the song's, in order";
            EXPECT_LT(audio.size(), 48u * 1024);
        } else {
            EXPECT_EQ(audio, station.leadIn() + station.songBytes(1)) << "song 1, whole";
        }
        EXPECT_FALSE(fs::exists(program / "buffer.mp3"));
        EXPECT_TRUE(home.saved().empty() || c.where == Where::MusicFull || c.where == Where::MusicIsAFile);
    }
}

// A run killed in mid-song leaves its buffer; the next start keeps it before
// anything can empty it, and says where.
TEST(RecordFaults, KilledRunsBufferIsKeptAtTheNextStart)
{
    SongStation station(Paced);
    AppHome home({{"Meta", "1"}}, {station.url()});
    std::string left;
    {
        ChildProcess app = startApp(home, {"-s1", "-r1"});
        ASSERT_TRUE(waitUntil([&] { return fs::exists(home.music() / "Artist 1 - Song 1.mp3"); }, RunTimeout))
            << home.log();
        // While song 1 is being saved there is no buffer file for a moment:
        // the next one is made once the song is tagged.
        ASSERT_TRUE(waitUntil(
            [&] {
                std::error_code ec;
                const auto size = fs::file_size(home.path() / "buffer.mp3", ec);
                return !ec && size > 20000;
            },
            RunTimeout));
        app.signal(SIGKILL);
        app.wait(30s);
        left = readFile(home.path() / "buffer.mp3");
    }
    ASSERT_GT(left.size(), 20000u);
    EXPECT_EQ(station.songBytes(2).compare(0, left.size(), left), 0) << "the start of song 2";

    const std::string logBefore = home.log();
    ChildProcess again = startApp(home, {"-s1", "-r1", "-n1", "-e1"});
    ASSERT_EQ(again.wait(RunTimeout), ExitAsked) << home.log();
    const auto shown = recordWarnings(home.log());
    ASSERT_EQ(shown.size(), 1u) << home.log();
    EXPECT_EQ(shown[0].rfind("A recording left by an earlier run is kept as ", 0), 0u) << shown[0];
    const auto kept = unsavedFiles(home.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(keptPath(shown[0]), kept.begin()->first);
    EXPECT_EQ(kept.begin()->second, left) << "byte for byte";
    EXPECT_FALSE(fs::exists(home.path() / "buffer.mp3"));
}

// Two runs overlap in one program folder, each on its own station: each
// records into a buffer of its own and saves its songs whole.
TEST(RecordFaults, TwoRunsShareAProgramFolder)
{
    SongStation first(Paced);
    std::vector<std::string> otherArgs = Paced;
    for (const char* title : {"Other 1 - Tune 1", "Other 2 - Tune 2", "Other 3 - Tune 3", "Other 4 - Tune 4"}) {
        otherArgs.push_back("--title");
        otherArgs.push_back(title);
    }
    SongStation second(otherArgs);
    AppHome home({{"Meta", "1"}, {"Music File", "rec"}, {"File Number", "9"}}, {first.url(), second.url()});

    ChildProcess a = startApp(home, {"-s1", "-r1", "-n3", "-e1"});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(home.music() / "Artist 1 - Song 1.mp3"); }, RunTimeout))
        << home.log();
    ChildProcess b = startApp(home, {"-s2", "-r1", "-n2", "-e1"});
    const fs::path ownBuffer = home.path() / ("buffer-" + std::to_string(b.pid()) + ".mp3");
    EXPECT_TRUE(waitUntil([&] { return fs::exists(ownBuffer); }, RunTimeout)) << "the second run's own buffer";
    ASSERT_EQ(a.wait(RunTimeout), ExitAsked) << home.log();
    ASSERT_EQ(b.wait(RunTimeout), ExitAsked) << home.log();

    const auto files = home.saved();
    EXPECT_EQ(files.at("Artist 2 - Song 2.mp3"), first.songBytes(2) + id3v1("Song 2", "Artist 2"));
    EXPECT_EQ(files.at("Artist 3 - Song 3.mp3"), first.songBytes(3) + id3v1("Song 3", "Artist 3"));
    bool secondWhole = false;
    for (int k = 2; k <= 4; ++k) {
        const std::string name = "Other " + std::to_string(k) + " - Tune " + std::to_string(k) + ".mp3";
        if (files.count(name)) {
            EXPECT_EQ(files.at(name),
                      second.songBytes(k) + id3v1("Tune " + std::to_string(k), "Other " + std::to_string(k)));
            secondWhole = true;
        }
    }
    EXPECT_TRUE(secondWhole) << "the second run saved a whole song";
    EXPECT_FALSE(fs::exists(home.path() / "buffer.mp3"));
    EXPECT_FALSE(fs::exists(ownBuffer));
    EXPECT_TRUE(unsavedFiles(home.path()).empty());
    EXPECT_TRUE(recordWarnings(home.log()).empty()) << home.log();
    EXPECT_EQ(iniValue(home.settings(), "File Number"), "9");
}

// A station that fails or drops ends the run: what was recorded is saved,
// "-e1" closes, and the exit status says what happened.
TEST(RecordFaults, StationThatFailsOrDropsEndsTheRun)
{
    struct Case {
        const char* name;
        std::vector<std::string> serverArgs;
        int status;
        int wholeSongs; // songs 2.. saved whole
        bool partOfNext;
    };
    const Case cases[] = {
        {"the stream ends", {"--once"}, ExitStationLost, 3, false},
        {"the connection breaks in mid-song", {"--reset-after", "170000"}, ExitStationLost, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = Paced;
        args.insert(args.end(), c.serverArgs.begin(), c.serverArgs.end());
        SongStation station(args);
        // Not tried again: the run ends at the end or break itself.
        AppHome home({{"Meta", "1"}, {"Reconnect", "0"}}, {station.url()});
        ChildProcess app = startApp(home, {"-s1", "-r1", "-n5", "-e1"});
        ASSERT_EQ(app.wait(RunTimeout), c.status) << home.log();
        const auto files = home.saved();
        for (int k = 2; k < 2 + c.wholeSongs; ++k) {
            const std::string song = "Song " + std::to_string(k), artist = "Artist " + std::to_string(k);
            EXPECT_EQ(files.at(artist + " - " + song + ".mp3"), station.songBytes(k) + id3v1(song, artist)) << k;
        }
        if (c.partOfNext) {
            const int k = 2 + c.wholeSongs;
            const std::string song = "Song " + std::to_string(k), artist = "Artist " + std::to_string(k);
            const std::string part = files.at(artist + " - " + song + ".mp3");
            ASSERT_TRUE(endsWith(part, id3v1(song, artist)));
            ASSERT_GT(part.size(), 128u + 1000);
            EXPECT_EQ(station.songBytes(k).compare(0, part.size() - 128, part, 0, part.size() - 128), 0)
                << "every byte received of the song it broke in";
        }
        EXPECT_FALSE(fs::exists(home.path() / "buffer.mp3"));
    }

    struct Unplayable {
        const char* name;
        const char* station;
        const char* warning;
    };
    const Unplayable unplayable[] = {
        {"a server that refuses", "-s1", "Can't play the stream"},
        {"no such station in the list", "-s7", "Invalid server source."},
    };
    for (const auto& c : unplayable) {
        SCOPED_TRACE(c.name);
        AppHome home({{"Meta", "1"}}, {"http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/stream"});
        ChildProcess app = startApp(home, {c.station, "-r1", "-n5", "-e1"});
        EXPECT_EQ(app.wait(RunTimeout), ExitNotPlayed) << home.log();
        EXPECT_NE(home.log().find(std::string("Wavelark: ") + c.warning), std::string::npos) << home.log();
        EXPECT_TRUE(home.saved().empty());
    }
}

} // namespace
} // namespace wavelark::test
