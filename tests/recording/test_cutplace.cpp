// Where a song's cut goes around its title's block: into the pause between
// the songs, whichever side of the block it lies; exactly at the block when
// the block sits in the pause; by the station's usual offset when the songs
// run into each other; and never into a dip too short or too shallow to be
// a pause. Also the stream's recent frames it is looked for in, and the
// offsets a station is known by across runs.
#include "recording/cutplace.h"
#include "recording/recentframes.h"
#include "recording/stationoffsets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/process.h"

namespace wavelark::test {
namespace {

constexpr double FrameSeconds = 1152.0 / 44100; // 26 ms
constexpr std::size_t FrameBytes = 417;
constexpr float Music = -12.0f;
constexpr float Silence = -90.0f;

// Twelve seconds of frames around a block at 6 s; `level` says how loud the
// frame at each time (seconds from the start) plays.
template <typename Level>
std::vector<LeveledFrame> frames(Level level)
{
    std::vector<LeveledFrame> made;
    for (int i = 0; i * FrameSeconds < 12.0; ++i) {
        const double time = i * FrameSeconds;
        made.push_back({static_cast<std::uint64_t>(i) * FrameBytes, FrameBytes, time, FrameSeconds, level(time)});
    }
    return made;
}

// Music with a pause from `from` to `to` seconds (none when equal), at `depth`.
std::vector<LeveledFrame> musicWithPause(double from, double to, float depth = Silence)
{
    return frames([=](double t) { return t >= from && t < to ? depth : Music; });
}

// The frame that starts nearest `seconds`.
std::uint64_t frameAt(double seconds)
{
    return static_cast<std::uint64_t>(std::lround(seconds / FrameSeconds)) * FrameBytes;
}

double timeOf(std::uint64_t at)
{
    return static_cast<double>(at / FrameBytes) * FrameSeconds;
}

TEST(CutPlace, FollowsThePauseBetweenTheSongs)
{
    const std::uint64_t block = frameAt(6.0);
    const double blockTime = timeOf(block);
    struct Case {
        const char* name;
        std::vector<LeveledFrame> frames;
        std::optional<double> usual;
        // Where the cut is expected, in seconds, and how far it may be off;
        // exactly the block when `atBlock`.
        bool atBlock;
        double seconds;
        bool byPause;
    } cases[] = {
        {"block inside the pause", musicWithPause(5.8, 6.3), std::nullopt, true, 0, true},
        {"block on the pause's end", musicWithPause(5.5, blockTime), std::nullopt, true, 0, true},
        {"block just after the pause, in the onset's spread", musicWithPause(5.5, blockTime - 0.06), std::nullopt, true,
         0, true},
        {"title 2.5 s late", musicWithPause(3.3, 3.7), std::nullopt, false, 3.5, true},
        {"title 2 s early", musicWithPause(7.8, 8.2), std::nullopt, false, 8.0, true},
        {"a pause at the search's edge", musicWithPause(0.0, 0.4), std::nullopt, false, 0.2, true},
        {"a quiet pause, not silence", musicWithPause(9.0, 9.4, -45.0f), std::nullopt, false, 9.2, true},
        {"no pause, nothing learned", musicWithPause(0, 0), std::nullopt, true, 0, false},
        {"no pause, the station's titles 5 s late", musicWithPause(0, 0), -5.0, false, 1.0, false},
        {"no pause, the station's titles 2 s early", musicWithPause(0, 0), 2.0, false, 8.0, false},
        {"a dip too short to be a pause", musicWithPause(3.0, 3.07), std::nullopt, true, 0, false},
        {"a dip too shallow to be a pause", musicWithPause(3.0, 3.5, -30.0f), std::nullopt, true, 0, false},
        {"quiet throughout: no music to find a pause in", frames([](double t) { return t < 3 ? -80.0f : -60.0f; }),
         std::nullopt, true, 0, false},
        // Two pauses: the deeper one is the songs' boundary, a quiet bar
        // inside a song is not.
        {"the deeper of two pauses", frames([](double t) {
             return t >= 2 && t < 2.4 ? -50.0f : t >= 9 && t < 9.4 ? Silence : Music;
         }),
         std::nullopt, false, 9.2, true},
        // As deep as each other: the one nearer to where the station's
        // music usually changes.
        {"the nearer of two equal pauses",
         frames([](double t) { return (t >= 2 && t < 2.4) || (t >= 9 && t < 9.4) ? Silence : Music; }), -3.5, false,
         2.2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CutPlace place = placeCut(c.frames, {block, blockTime, c.usual});
        if (c.atBlock) {
            EXPECT_EQ(place.at, block);
        } else {
            EXPECT_NEAR(timeOf(place.at), c.seconds, 2 * FrameSeconds);
        }
        EXPECT_EQ(place.at % FrameBytes, 0u) << "on a frame boundary";
        EXPECT_EQ(place.pauseOffset.has_value(), c.byPause);
        if (place.pauseOffset) {
            EXPECT_NEAR(*place.pauseOffset, timeOf(place.at) - blockTime, 1e-9);
        }
    }
}

TEST(CutPlace, WithoutFramesTheCutStaysAtTheBlock)
{
    const CutPlace place = placeCut({}, {12345, 6.0, -2.0});
    EXPECT_EQ(place.at, 12345u);
    EXPECT_FALSE(place.pauseOffset);
}

TEST(CutPlace, HoldsPauseOnlyForARealPause)
{
    EXPECT_TRUE(holdsPause(musicWithPause(4.0, 4.3)));
    EXPECT_FALSE(holdsPause(musicWithPause(0, 0)));
    EXPECT_FALSE(holdsPause(musicWithPause(4.0, 4.05)));
}

// MPEG-1 layer III frames, 128 kbit/s, 44.1 kHz (417 bytes; 418 padded).
std::string mp3Frame(bool padded)
{
    std::string frame("\xFF\xFB", 2);
    frame += static_cast<char>(padded ? 0x92 : 0x90);
    frame += '\x64';
    frame.resize(padded ? 418 : 417, '\x11');
    return frame;
}

TEST(RecentFrames, WalksTheFramesHoweverTheBytesComeAndKeepsTheLastSeconds)
{
    std::string stream = "junk before the first frame";
    std::vector<std::uint64_t> starts;
    for (int i = 0; i < 200; ++i) {
        starts.push_back(stream.size());
        stream += mp3Frame(i % 3 == 1);
    }
    RecentFrames recent;
    recent.setKeep(1.0);
    // In pieces of every size, a few bytes to more than a frame.
    std::uint64_t at = 0;
    for (std::size_t piece = 1; at < stream.size(); piece = piece % 997 + 7) {
        const std::size_t n = std::min<std::size_t>(piece, stream.size() - at);
        recent.feed(std::string_view(stream).substr(at, n), at);
        at += n;
    }
    EXPECT_NEAR(recent.clock(), 200 * FrameSeconds, 1e-9);
    const auto& kept = recent.frames();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back().start, starts.back());
    EXPECT_LE(recent.clock() - kept.front().time, 1.0 + 2 * FrameSeconds);
    EXPECT_GE(recent.clock() - kept.front().time, 1.0);
    for (const auto& frame : kept) {
        EXPECT_NE(std::find(starts.begin(), starts.end(), frame.start), starts.end());
        EXPECT_EQ(frame.length, stream.substr(frame.start, 3) == mp3Frame(true).substr(0, 3) ? 418u : 417u);
        EXPECT_NEAR(frame.seconds, FrameSeconds, 1e-12);
    }

    // A break: the frame it cut off is not taken for whole.
    recent.interrupt();
    const std::uint64_t resumed = stream.size();
    recent.feed(mp3Frame(false).substr(100) + mp3Frame(false) + mp3Frame(false), resumed);
    EXPECT_EQ(recent.frames().back().start, resumed + 317 + 417);
}

TEST(StationOffsets, KnowsEachStationsUsualOffsetAcrossRuns)
{
    TempDir dir;
    const std::string path = (dir / "cutoffsets.txt").string();
    {
        StationOffsets offsets(path);
        EXPECT_FALSE(offsets.usual("http://a/stream"));
        for (double s : {-2.4, -2.6, -9.0, -2.5})
            offsets.learn("http://a/stream", s);
        offsets.learn("http://b/stream", 1.5);
        EXPECT_NEAR(*offsets.usual("http://a/stream"), -2.55, 1e-9) << "the median: one stray cut moves nothing";
    }
    StationOffsets again(path);
    EXPECT_NEAR(*again.usual("http://a/stream"), -2.55, 1e-9);
    EXPECT_NEAR(*again.usual("http://b/stream"), 1.5, 1e-9);

    // Only the most recent are kept: a station that changed its habit is
    // followed.
    for (int i = 0; i < static_cast<int>(StationOffsets::Kept); ++i)
        again.learn("http://a/stream", 0.5);
    EXPECT_NEAR(*again.usual("http://a/stream"), 0.5, 1e-9);
}

TEST(StationOffsets, AGarbledFileOnlyMeansNothingIsKnown)
{
    TempDir dir;
    const std::string path = (dir / "cutoffsets.txt").string();
    writeFile(path, std::string("http://good\t-2500 -2400 -2600\n"
                                "no tab on this line\n"
                                "http://words\tlate early\n"
                                "http://huge\t99999999999999999999\n"
                                "\t100\n"
                                "http://half\t100 x\n"
                                "\x01\x02\x03\xff\xfe\n"));
    StationOffsets offsets(path);
    EXPECT_NEAR(*offsets.usual("http://good"), -2.5, 1e-9);
    for (const char* address : {"http://words", "http://huge", "http://half", ""})
        EXPECT_FALSE(offsets.usual(address)) << address;

    // A folder it cannot be written in: learning goes on for this run.
    StationOffsets unwritable((dir / "missing" / "cutoffsets.txt").string());
    unwritable.learn("http://c", -1.0);
    EXPECT_NEAR(*unwritable.usual("http://c"), -1.0, 1e-9);
}

} // namespace
} // namespace wavelark::test
