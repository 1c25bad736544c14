// The tags of songs the real program saves: an ID3v2.4 tag in front with
// the title as the station sent it, decoded once the way the file name is,
// the station's name and address and the day; the ID3v1 tag at the end as
// it always was; and between them exactly the station's bytes.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include "app/appfixture.h"
#include "support/id3v2.h"

namespace wavelark::test {
namespace {

const std::vector<std::string> Paced = {"--speed", "2", "--burst", "16384", "--metaint", "2048"};

std::string today()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[16];
    return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d", &parts));
}

// A text frame's body: UTF-8 encoding, then the text.
std::string utf8Frame(const std::string& text)
{
    return "\x03" + text;
}

// One tag value as ffprobe reads it.
std::string probeTag(const fs::path& file, const std::string& key)
{
    std::string out;
    runCommand({"ffprobe", "-v", "error", "-show_entries", "format_tags=" + key, "-of",
                "default=noprint_wrappers=1:nokey=1", file.string()},
               &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

struct TagRun {
    explicit TagRun(const std::string& title)
        : station([&] {
              std::vector<std::string> args = Paced;
              args.insert(args.end(), {"--title", title});
              return args;
          }()),
          home({{"Meta", "1"}, {"Music File", "rec"}}, {station.url()}),
          app(startApp(home, {"-s1", "-r1", "-n1", "-e1"}))
    {}
    SongStation station;
    AppHome home;
    ChildProcess app;
};

TEST(SongTags, TitlesOfEveryKind)
{
    struct Case {
        std::string name;
        std::string title; // the bytes the station sends
        std::string file;  // the saved song's name
        std::string song;  // TIT2 and TPE1, UTF-8
        std::string artist;
        std::string v1Song; // the ID3v1 tag's bytes, as sent
        std::string v1Artist;
    };
    const std::vector<Case> cases = {
        {"plain ASCII", "Artist - Song", "Artist - Song.mp3", "Song", "Artist", "Song", "Artist"},
        {"UTF-8", "Bj\xC3\xB6rk - J\xC3\xB3ga \xE2\x98\x82 \xE6\x9D\xB1\xE4\xBA\xAC",
         "Bj\xC3\xB6rk - J\xC3\xB3ga \xE2\x98\x82 \xE6\x9D\xB1\xE4\xBA\xAC.mp3",
         "J\xC3\xB3ga \xE2\x98\x82 \xE6\x9D\xB1\xE4\xBA\xAC", "Bj\xC3\xB6rk",
         "J\xC3\xB3ga \xE2\x98\x82 \xE6\x9D\xB1\xE4\xBA\xAC", "Bj\xC3\xB6rk"},
        {"Latin-1", "Bj\xF6rk - J\xF3ga", "Bj\xC3\xB6rk - J\xC3\xB3ga.mp3", "J\xC3\xB3ga", "Bj\xC3\xB6rk", "J\xF3ga",
         "Bj\xF6rk"},
        // A lone lead byte makes the whole title Latin-1, the artist's
        // valid UTF-8 too.
        {"broken UTF-8", "Bj\xC3\xB6rk - Ace \xC3", "Bj\xC3\x83\xC2\xB6rk - Ace \xC3\x83.mp3", "Ace \xC3\x83",
         "Bj\xC3\x83\xC2\xB6rk", "Ace \xC3", "Bj\xC3\xB6rk"},
        // No plain file name: a numbered one, the tag keeps the title.
        {"a slash", "AC/DC - T.N.T.", "rec1.mp3", "T.N.T.", "AC/DC", "T.N.T.", "AC/DC"},
    };
    const std::string dayBefore = today();
    std::vector<std::unique_ptr<TagRun>> runs;
    for (const auto& c : cases)
        runs.push_back(std::make_unique<TagRun>(c.title));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        TagRun& run = *runs[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run.app.wait(RunTimeout), 0) << run.home.log();

        const auto files = run.home.saved();
        ASSERT_EQ(files.size(), 1u) << run.home.log();
        ASSERT_EQ(files.begin()->first, c.file);
        const std::string raw = run.home.savedFile(c.file);
        ASSERT_GT(id3v2Size(raw), 10u);
        EXPECT_EQ(raw.substr(3, 3), std::string("\x04\x00\x00", 3)) << "ID3v2.4, no flags";

        const auto frames = id3v2Frames(raw);
        EXPECT_EQ(frames.size(), 6u);
        EXPECT_EQ(frames.count("TIT2") ? frames.at("TIT2") : "", utf8Frame(c.song));
        EXPECT_EQ(frames.count("TPE1") ? frames.at("TPE1") : "", utf8Frame(c.artist));
        EXPECT_EQ(frames.count("TALB") ? frames.at("TALB") : "", utf8Frame("Station 1"));
        const std::string date = frames.count("TDRC") ? frames.at("TDRC") : "";
        EXPECT_TRUE(date == utf8Frame(dayBefore) || date == utf8Frame(today())) << date;
        EXPECT_EQ(frames.count("WOAS") ? frames.at("WOAS") : "", run.station.url());
        EXPECT_EQ(frames.count("COMM") ? frames.at("COMM") : "", std::string("\x03"
                                                                             "eng\0Wavelark recorded",
                                                                             22));

        // A real reader gets the same texts.
        const fs::path path = run.home.music() / c.file;
        EXPECT_EQ(probeTag(path, "title"), c.song);
        EXPECT_EQ(probeTag(path, "artist"), c.artist);
        EXPECT_EQ(probeTag(path, "album"), "Station 1");

        EXPECT_TRUE(files.begin()->second ==
                    run.station.leadIn() + run.station.songBytes(1) + id3v1(c.v1Song, c.v1Artist))
            << "between the tags, the station's bytes and nothing else";
    }
}

} // namespace
} // namespace wavelark::test
