// Keep Song's memory: the song playing and the ones before stay within the
// limit, the oldest bytes going first and the song that lost them marked
// partial; a cut turns the song playing into the one before, and hands out
// a song that was asked to be kept; a stream without titles gives its last
// seconds from a whole frame on.
#include "recording/songkeeper.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace wavelark::test {
namespace {

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz frames of 417 bytes (1152 samples,
// 26.1 ms each); `fill` tells the frames of one song from another's.
std::string mp3Frames(int count, char fill)
{
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        std::string frame("\xFF\xFB\x90\x64", 4);
        frame.resize(417, fill);
        bytes += frame;
    }
    return bytes;
}

constexpr double FrameSeconds = 1152.0 / 44100.0;

KeptSongInfo info(const std::string& title)
{
    return {title, "Artist", "Song", "Station", "http://127.0.0.1/stream"};
}

TEST(SongKeeper, BothSongsStayWithinTheLimitTheOldestBytesGoingFirst)
{
    struct Case {
        const char* name;
        std::size_t limit;
        std::size_t before;  // bytes of the song before
        std::size_t playing; // bytes of the song playing
        std::size_t piece;   // as the network brings them
        std::size_t keptBefore;
        std::size_t keptPlaying;
        bool beforePartial;
        bool playingPartial;
    } cases[] = {
        {"both fit", 1000, 400, 600, 100, 400, 600, false, false},
        {"the song before loses its beginning", 1000, 400, 700, 100, 300, 700, true, false},
        {"the song before goes, the one playing fits", 1000, 400, 1000, 100, 0, 1000, true, false},
        {"the song playing loses its beginning too", 1000, 400, 1500, 100, 0, 1000, true, true},
        {"a piece larger than the limit", 100, 0, 300 * 1024, 300 * 1024, 0, 100, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongKeeper keeper(c.limit);
        keeper.store(std::string(c.before, 'a'));
        keeper.cut(info("Before"), false);
        for (std::size_t at = 0; at < c.playing; at += c.piece)
            keeper.store(std::string(std::min(c.piece, c.playing - at), 'b'));
        EXPECT_LE(keeper.heldBytes(), c.limit);
        EXPECT_EQ(keeper.currentBytes(), c.keptPlaying);
        EXPECT_EQ(keeper.currentPartial(), c.playingPartial);
        const std::optional<KeptSong> before = keeper.takePrevious();
        EXPECT_EQ(before.has_value(), c.keptBefore > 0);
        if (before) {
            // What stays is the song's end.
            EXPECT_EQ(before->bytes, std::string(c.keptBefore, 'a'));
            EXPECT_EQ(before->partial, c.beforePartial);
        }
    }
}

TEST(SongKeeper, ACutMakesTheSongPlayingTheOneBefore)
{
    SongKeeper keeper(1 << 20);
    keeper.store("first song");
    EXPECT_FALSE(keeper.cut(info("First"), false));
    keeper.store("second ");
    keeper.store("song and the third's beginning");
    // The cut falls before the block: the end goes to the next song.
    keeper.dropEnd(std::string(" and the third's beginning").size());
    EXPECT_FALSE(keeper.cut(info("Second"), false));
    keeper.store(" and the third's beginning");

    std::optional<KeptSong> before = keeper.takePrevious();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->bytes, "second song");
    EXPECT_EQ(before->info.title, "Second");
    EXPECT_FALSE(before->partial);
    // Given out once: a second Keep Last Song saves no copy.
    EXPECT_FALSE(keeper.takePrevious());
    EXPECT_EQ(keeper.currentBytes(), std::string(" and the third's beginning").size());
}

// The listener hears the stream a network buffer behind the recorder, up
// to a song: the song heard may be two cuts back, and is found by its title.
TEST(SongKeeper, SongsBeforeAreFoundByTitleTwoCutsBack)
{
    SongKeeper keeper(1 << 20);
    const char* titles[] = {"First", "Second", "Third"};
    for (const char* title : titles) {
        keeper.store(std::string("bytes of ") + title);
        keeper.cut(info(title), std::string(title) == "Second");
    }
    keeper.store("the fourth, in progress");
    EXPECT_FALSE(keeper.recordedBefore("First")) << "three cuts back: gone";
    EXPECT_FALSE(keeper.takeBefore("First"));
    EXPECT_EQ(keeper.recordedBefore("Second"), std::optional<bool>(true));
    EXPECT_FALSE(keeper.takeBefore("Second")) << "a recording saved it";
    EXPECT_EQ(keeper.recordedBefore("Third"), std::optional<bool>(false));
    const std::optional<KeptSong> third = keeper.takeBefore("Third");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->bytes, "bytes of Third");
    EXPECT_FALSE(keeper.takeBefore("Third")) << "given out once";
    EXPECT_EQ(keeper.heldBytes(), std::string("bytes of Second").size() + keeper.currentBytes());
}

TEST(SongKeeper, ASongAskedForIsHandedOutAtItsCutUnlessARecordingSavedIt)
{
    struct Case {
        const char* name;
        bool keepCurrent;
        bool keepNext;
        bool recorded;
        bool handedOutFirst;
        bool handedOutSecond;
    } cases[] = {
        {"not asked for", false, false, false, false, false},
        {"the song playing", true, false, false, true, false},
        {"the song playing, recorded", true, false, true, false, false},
        {"the song about to begin", false, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongKeeper keeper(1 << 20);
        keeper.store("one");
        if (c.keepCurrent)
            keeper.keepCurrent();
        if (c.keepNext)
            keeper.keepNext();
        keeper.store(" whole");
        const std::optional<KeptSong> first = keeper.cut(info("One"), c.recorded);
        ASSERT_EQ(first.has_value(), c.handedOutFirst);
        if (first) {
            EXPECT_EQ(first->bytes, "one whole");
            EXPECT_EQ(first->info.title, "One");
        }
        EXPECT_EQ(keeper.previousRecorded(), c.recorded);
        keeper.store("two");
        const std::optional<KeptSong> second = keeper.cut(info("Two"), false);
        ASSERT_EQ(second.has_value(), c.handedOutSecond);
        if (second) {
            EXPECT_EQ(second->bytes, "two");
        }
    }
}

TEST(SongKeeper, AtCloseTheSongAskedForEndsWithWhatHasPlayed)
{
    SongKeeper keeper(1 << 20);
    keeper.store("half a ");
    EXPECT_FALSE(keeper.takeKeptCurrent(info("Half")));
    keeper.keepCurrent();
    keeper.store("song");
    const std::optional<KeptSong> kept = keeper.takeKeptCurrent(info("Half"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->bytes, "half a song");
    EXPECT_EQ(kept->info.title, "Half");
    EXPECT_FALSE(keeper.takeKeptCurrent(info("Half")));
}

TEST(SongKeeper, APartialSongBeginsWithAWholeFrame)
{
    const std::string song = mp3Frames(20, 'x');
    SongKeeper keeper(song.size() - 100);
    keeper.store(song);
    keeper.keepCurrent();
    const std::optional<KeptSong> kept = keeper.cut(info("Cut off"), false);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->partial);
    // The frame whose first 100 bytes went is left out too.
    EXPECT_EQ(kept->bytes, mp3Frames(19, 'x'));
}

TEST(SongKeeper, WithoutTitlesTheLastSecondsAreGivenFromAWholeFrame)
{
    struct Case {
        const char* name;
        std::string stream;
        double seconds;
        std::string kept;
        bool partial;
    } cases[] = {
        {"shorter than asked", mp3Frames(10, 'a'), 60, mp3Frames(10, 'a'), false},
        {"the last frames", mp3Frames(10, 'a') + mp3Frames(20, 'b'), 20 * FrameSeconds + 0.001, mp3Frames(20, 'b'),
         false},
        {"begun inside a frame", std::string("\x22\x33", 2) + mp3Frames(10, 'a') + mp3Frames(5, 'b'),
         5 * FrameSeconds + 0.001, mp3Frames(5, 'b'), false},
        {"padding between songs passed over", mp3Frames(10, 'a') + std::string(300, '\0') + mp3Frames(5, 'b'),
         6 * FrameSeconds + 0.001, mp3Frames(1, 'a') + std::string(300, '\0') + mp3Frames(5, 'b'), false},
        {"no frames: all of it", std::string(5000, 'z'), 1, std::string(5000, 'z'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongKeeper keeper(1 << 20);
        keeper.store(c.stream);
        const KeptSong kept = keeper.lastSeconds(c.seconds, info({}));
        EXPECT_EQ(kept.bytes, c.kept);
        EXPECT_EQ(kept.partial, c.partial);
    }
}

TEST(SongKeeper, ANewStationForgetsBothSongs)
{
    SongKeeper keeper(1 << 20);
    keeper.store("old");
    keeper.cut(info("Old"), false);
    keeper.store("older");
    keeper.keepNext();
    keeper.reset();
    EXPECT_EQ(keeper.heldBytes(), 0u);
    EXPECT_FALSE(keeper.takePrevious());
    keeper.store("new");
    EXPECT_FALSE(keeper.cut(info("New"), false));
}

} // namespace
} // namespace wavelark::test
