// Stations that send AAC or a chained Ogg stream, recorded by the real
// program: each song in the container a player expects, under the
// extension that says so, tagged the way that format is tagged, holding its
// own song whole and nothing else.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "app/appfixture.h"
#include "support/encodedaudio.h"
#include "support/id3v2.h"

namespace wavelark::test {
namespace {

// Song `k` of a station: noise encoded by ffmpeg, its comment naming
// "Artist <k>" and "Song <k>".
fs::path encodedSong(int k, const std::string& codec, const std::string& container)
{
    const fs::path file = encodedNoise(k, codec, container, "Song " + std::to_string(k), "Artist " + std::to_string(k));
    EXPECT_FALSE(file.empty()) << codec << " in " << container;
    return file;
}

TEST(Formats, EachStationsSongsInTheirOwnContainer)
{
    struct Case {
        const char* name;
        std::string codec;
        std::string container;
        std::vector<std::string> stationArgs;
        std::string extension; // of the saved songs
        std::string codecName; // as ffprobe names it
    };
    const std::vector<Case> cases = {
        {"AAC in ADTS", "aac", "adts", {"--content-type", "audio/aac", "--metaint", "4096"}, ".aac", "aac"},
        {"chained Ogg Vorbis", "libvorbis", "ogg", {"--no-pad", "--content-type", "application/ogg"}, ".ogg", "vorbis"},
        {"chained Ogg Opus", "libopus", "ogg", {"--no-pad", "--content-type", "audio/ogg"}, ".opus", "opus"},
    };
    struct Run {
        std::vector<fs::path> songs;
        std::unique_ptr<SongStation> station;
        std::unique_ptr<AppHome> home;
        ChildProcess app;
    };
    std::vector<Run> runs;
    for (const Case& c : cases) {
        Run run;
        for (int seed = 1; seed <= 3; ++seed)
            run.songs.push_back(encodedSong(seed, c.codec, c.container));
        std::vector<std::string> args = c.stationArgs;
        args.insert(args.end(), {"--speed", "4", "--burst", "16384"});
        run.station = std::make_unique<SongStation>(args, run.songs);
        run.home = std::make_unique<AppHome>(std::map<std::string, std::string>{{"Meta", "1"}},
                                             std::vector<std::string>{run.station->url()});
        run.app = startApp(*run.home, {"-s1", "-r1", "-n2", "-e1"});
        runs.push_back(std::move(run));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        Run& run = runs[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run.app.wait(RunTimeout), 0) << run.home->log();
        const auto files = run.home->saved();
        std::vector<std::string> names;
        for (const auto& [name, bytes] : files)
            names.push_back(name);
        ASSERT_EQ(names,
                  (std::vector<std::string>{"Artist 1 - Song 1" + c.extension, "Artist 2 - Song 2" + c.extension}))
            << run.home->log();
        for (int k = 1; k <= 2; ++k) {
            SCOPED_TRACE("song " + std::to_string(k));
            const std::string name = "Artist " + std::to_string(k) + " - Song " + std::to_string(k) + c.extension;
            const fs::path path = run.home->music() / name;
            EXPECT_EQ(probeAudio(path, "stream=codec_name"), c.codecName);
            EXPECT_EQ(probeAudio(path, "format_tags=title:stream_tags=title"), "Song " + std::to_string(k));
            EXPECT_EQ(probeAudio(path, "format_tags=artist:stream_tags=artist"), "Artist " + std::to_string(k));
            if (c.extension == ".aac") {
                // The ID3v2 tag in front, the station's bytes after it, and
                // no ID3v1 tag at the end.
                EXPECT_GT(id3v2Size(run.home->savedFile(name)), 10u);
                const std::string sent = (k == 1 ? run.station->leadIn() : "") + run.station->songBytes(k);
                EXPECT_TRUE(files.at(name) == sent) << "the station's bytes and nothing else";
            } else {
                // A file of its own: it decodes cleanly to exactly the song.
                const Decoded saved = decodeAudio(path);
                EXPECT_EQ(saved.errors, "");
                EXPECT_TRUE(saved.pcm == decodeAudio(run.songs[static_cast<std::size_t>(k - 1)]).pcm)
                    << "the song whole and nothing else: " << saved.pcm.size() << " bytes of sound";
            }
        }
    }
}

// A stream no file holds as it was sent (native FLAC: a song cut out of it
// lacks the stream's header) plays, but its recording is refused with a
// word, before anything is written.
TEST(Formats, AStationNoFileHoldsAsSentIsRefusedWithAWord)
{
    const fs::path song = encodedSong(1, "flac", "flac");
    SongStation station({"--no-pad", "--content-type", "audio/flac", "--speed", "4"}, {song});
    AppHome home({{"Meta", "1"}}, {station.url()});
    ChildProcess app = startApp(home, {"-s1", "-r1", "-n1", "-e1"});
    EXPECT_EQ(app.wait(RunTimeout), 3) << home.log();
    EXPECT_NE(home.log().find("Wavelark: Couldn't record this station: its stream is in a format that can't be "
                              "saved as it comes."),
              std::string::npos)
        << home.log();
    EXPECT_TRUE(home.saved().empty());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(home.path())) {
        if (entry.path().filename().string().starts_with("unsaved"))
            left.push_back(entry.path().filename().string());
    }
    EXPECT_TRUE(left.empty()) << "nothing kept: nothing was recorded";
}

} // namespace
} // namespace wavelark::test
