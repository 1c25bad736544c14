// The now-playing model on its own: what a change tells its listeners, the
// states that clear a song, the status texts the title line takes, and
// titles that look like status texts staying songs.
#include <gtest/gtest.h>

#include <vector>

#include "playback/nowplaying.h"

namespace wavelark {
namespace {

TEST(NowPlayingModel, ListenersHearEachChangeOnceWithTheStateBefore)
{
    NowPlayingModel model;
    std::vector<std::pair<NowPlaying, NowPlaying>> heard;
    const int id =
        model.subscribe([&](const NowPlaying& now, const NowPlaying& before) { heard.emplace_back(now, before); });

    model.setStation("Radio Caf\xe9");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first.station, "Radio Caf\xe9") << "kept as the station sent it";
    EXPECT_EQ(heard[0].second.station, "");

    // The same value again is no change; several fields at once are one.
    model.setMuted(false);
    model.setBitRateText("");
    model.change([](NowPlaying& n) {
        n.bitRateText = "128 ";
        n.address = "http://127.0.0.1/live";
    });
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].first.bitRate(), 128);

    // A name or title line shown again is shown again (a step of resolving
    // a page that names a page), though its text is the same.
    model.setStation("Radio Caf\xe9");
    model.setTitleLine("loading server source..");
    model.setTitleLine("loading server source..");
    ASSERT_EQ(heard.size(), 5u);
    EXPECT_NE(heard[4].first.titleShown, heard[4].second.titleShown);

    model.unsubscribe(id);
    model.setMuted(true);
    EXPECT_EQ(heard.size(), 5u);
    EXPECT_TRUE(model.now().muted);
}

TEST(NowPlayingModel, StatesTheirStatusTextsAndTheSong)
{
    NowPlayingModel model;
    model.showState(PlayerState::Connecting);
    EXPECT_EQ(model.now().titleLine, "connecting..");
    model.setTitleLine("HTTP/1.0 200 OK");
    model.showState(PlayerState::Buffering);
    EXPECT_EQ(model.now().titleLine, "buffering..");
    EXPECT_FALSE(model.now().playing());

    model.setSongTitle("Artist 1 - Song 1");
    model.setState(PlayerState::Playing);
    const NowPlaying& now = model.now();
    EXPECT_TRUE(now.playing());
    EXPECT_EQ(now.titleLine, "Artist 1 - Song 1");
    EXPECT_EQ(now.artist, "Artist 1");
    EXPECT_EQ(now.song, "Song 1");

    // A pause keeps the song; a state that plays nothing ends it.
    model.setState(PlayerState::Paused);
    EXPECT_TRUE(model.now().playing());
    EXPECT_EQ(model.now().title, "Artist 1 - Song 1");
    model.showState(PlayerState::Reconnecting);
    EXPECT_EQ(model.now().titleLine, "reconnecting..");
    EXPECT_TRUE(model.now().title.empty());
    EXPECT_TRUE(model.now().song.empty());
    model.showState(PlayerState::Stopped);
    EXPECT_EQ(model.now().titleLine, "not playing");
    // Resolving has no status text of its own: the play request's steps show.
    model.setTitleLine("loading server source..");
    model.showState(PlayerState::Resolving);
    EXPECT_EQ(model.now().titleLine, "loading server source..");
}

// Whether something plays is the player's state, never a reading of the
// title line: songs whose titles look like the texts shown while a station
// opens are songs like any other.
TEST(NowPlayingModel, TitlesThatLookLikeStatusTextsAreSongs)
{
    for (const char* title : {"ICY Bears - Spring", "HTTP/2 - Live", "reconnecting - Tonight", "not playing",
                              "buffering..", "connecting.."}) {
        SCOPED_TRACE(title);
        NowPlayingModel model;
        model.setState(PlayerState::Playing);
        model.setSongTitle(title);
        EXPECT_TRUE(model.now().playing());
        EXPECT_EQ(model.now().title, title);
        EXPECT_EQ(model.now().titleLine, title);
    }
}

TEST(NowPlayingModel, TitlesSplitAtTheFirstSpacedDash)
{
    struct Case {
        const char* title;
        const char* artist;
        const char* song;
    };
    const Case cases[] = {
        {"Artist - Song", "Artist", "Song"},
        {"Jay-Z - Empire State", "Jay-Z", "Empire State"},
        {"A - B - C", "A", "B - C"},
        {"No separator", "", "No separator"},
        {"  Spaced  -  Out  ", "Spaced", "Out"},
        {"Artist - ", "Artist", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::string artist, song;
        NowPlayingModel::splitTitle(c.title, artist, song);
        EXPECT_EQ(artist, c.artist);
        EXPECT_EQ(song, c.song);
    }
}

TEST(NowPlayingModel, BitRatesAsShown)
{
    NowPlayingModel model;
    for (const auto& [text, rate] : {std::pair{"128 ", 128}, {"", 0}, {"  64", 64}, {"abc", 0}, {"-5", 0}}) {
        SCOPED_TRACE(text);
        model.setBitRateText(text);
        EXPECT_EQ(model.now().bitRate(), rate);
    }
}

} // namespace
} // namespace wavelark
