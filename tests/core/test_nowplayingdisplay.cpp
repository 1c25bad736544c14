// Following what the program shows: every call reaches the window as it was
// made, and beside it the station, the song, the bit rate and the playing
// state are read off the texts the logic sets.
#include "core/nowplayingdisplay.h"

#include "support/fakedisplay.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace wavelark {
namespace {

using test::FakeDisplay;
using State = NowPlaying::State;

// Every Display call once, in an order the logic could make them.
void driveEveryCall(Display& d)
{
    // Covers each Display call once, plain messages, beep and close request included, so the
    // comparison below leaves no call out.
    d.setCaptionText("Wavelark v 2.01");
    d.setStationText("Radio One");
    d.setTitleText("connecting..");
    d.setBitRateText("128 ");
    d.setBitRateVisible(true);
    d.setMetaIndicatorVisible(true);
    d.setWmaIndicatorVisible(false);
    d.setRecEnabled(true);
    d.setRecRecording(true);
    d.setLit(Toggle::Mute, true);
    d.setLit(Toggle::Channel3, true);
    d.showWarning("Invalid server source.");
    d.showPlainMessage("Incorrect BASS.DLL", "BASS version 2.2 was not loaded");
    d.beep();
    d.requestClose();
}

// The same calls go straight to one fake window and through the following display to another;
// equal dumps mean every call is passed on unchanged and in order, while the follower still
// remembers the texts and lit toggles.
TEST(NowPlayingDisplay, EveryCallReachesTheWindowAsMade)
{
    FakeDisplay direct, behind;
    NowPlayingDisplay following(behind, [] { return std::string("http://127.0.0.1/live"); });
    driveEveryCall(direct);
    driveEveryCall(following);
    EXPECT_EQ(behind.dump(), direct.dump());
    EXPECT_EQ(following.stationText(), "Radio One");
    EXPECT_EQ(following.bitRateText(), "128 ");
    EXPECT_TRUE(following.isLit(Toggle::Channel3));
    EXPECT_FALSE(following.isLit(Toggle::Scan));
}

// Exact status texts mean Idle, the progress and HTTP/ICY reply lines mean Opening, and any other
// text counts as a title and so as Playing, including one that merely starts like "not playing",
// or an address.
TEST(NowPlayingDisplay, TheTitleLineTellsWhetherSomethingPlays)
{
    struct Case {
        const char* text;
        State state;
    };
    const Case cases[] = {
        {"", State::Idle},
        {"not playing", State::Idle},
        {"unable to get source", State::Idle},
        {"invalid server source", State::Idle},
        {"unable to load source", State::Idle},
        {"loading server source..", State::Opening},
        {"connecting..", State::Opening},
        {"buffering..", State::Opening},
        {"HTTP/1.0 200 OK", State::Opening},
        {"ICY 200 OK", State::Opening},
        {"reconnecting..", State::Opening},
        {"Artist - Song", State::Playing},
        {"Not playing anymore - The Band", State::Playing},
        {"http://127.0.0.1:8000/live", State::Playing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NowPlayingDisplay::stateOf(c.text), c.state);
    }
}

// Only the first " - " splits, so "Jay-Z" keeps its hyphen and "A - B - C" leaves "B - C" as the
// song; both parts are trimmed, and with no separator the whole title is the song and the artist
// is empty.
TEST(NowPlayingDisplay, TitlesSplitAtTheFirstSpacedDash)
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
        NowPlayingDisplay::splitTitle(c.title, artist, song);
        EXPECT_EQ(artist, c.artist);
        EXPECT_EQ(song, c.song);
    }
}

// The constructor body runs after every member is built, so the notification from refresh lands in
// the already-constructed seen and is then cleared; each test sees only the changes it makes.
class FollowingTest : public ::testing::Test {
protected:
    FollowingTest()
    {
        following.setListener([this](const NowPlaying& now) { seen.push_back(now); });
        // The address is known from the start.
        following.refresh();
        seen.clear();
    }
    FakeDisplay window;
    std::string address = "http://127.0.0.1:8000/live";
    // The lambda reads address on each call, so a test can change the address and the next refresh
    // picks it up.
    NowPlayingDisplay following{window, [this] { return address; }};
    std::vector<NowPlaying> seen;
};

TEST_F(FollowingTest, AStationOpensPlaysAndChangesSongs)
{
    // The calls the play request and the player make for a station with titles.
    following.setStationText("");
    following.setBitRateText("");
    following.setTitleText("");
    EXPECT_TRUE(seen.empty()) << "nothing changed";
    // The byte is decoded as Latin-1, giving the same é the window shows.
    following.setStationText("Radio Caf\xe9");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.back().station, "Radio Caf\u00e9") << "decoded as the window decodes it";
    EXPECT_EQ(seen.back().state, State::Idle);

    // While opening, the bit rate is already read from "128 " but no title is set.
    following.setTitleText("connecting..");
    following.setTitleText("HTTP/1.0 200 OK");
    following.setTitleText("buffering..");
    following.setBitRateText("128 ");
    following.setBitRateVisible(true);
    EXPECT_EQ(following.now().state, State::Opening);
    EXPECT_EQ(following.now().bitRate, 128);
    EXPECT_TRUE(following.now().title.empty());

    // Title, artist, song and address all arrive in the one notification that the last entry of
    // seen holds.
    following.setTitleText("Artist 1 - Song 1");
    const NowPlaying& now = following.now();
    EXPECT_EQ(now.state, State::Playing);
    EXPECT_EQ(now.title, "Artist 1 - Song 1");
    EXPECT_EQ(now.artist, "Artist 1");
    EXPECT_EQ(now.song, "Song 1");
    EXPECT_EQ(now.address, address);
    EXPECT_EQ(seen.back(), now);

    // The same title shown again is no change.
    const std::size_t before = seen.size();
    // Repeating the same title, or the meta indicator, changes nothing in the state, so nothing is
    // sent.
    following.setTitleText("Artist 1 - Song 1");
    following.setMetaIndicatorVisible(true);
    EXPECT_EQ(seen.size(), before);

    // The lit Mute toggle is read as paused; Scan does not affect the state, so only the two Mute
    // changes notify.
    following.setLit(Toggle::Mute, true);
    EXPECT_TRUE(following.now().paused);
    following.setLit(Toggle::Scan, false);
    following.setLit(Toggle::Mute, false);
    EXPECT_FALSE(following.now().paused);
    EXPECT_EQ(seen.size(), before + 2);

    // A status text empties the title while titleLine keeps the raw text.
    following.setTitleText("not playing");
    EXPECT_EQ(following.now().state, State::Idle);
    EXPECT_TRUE(following.now().title.empty());
    EXPECT_EQ(following.now().titleLine, "not playing");
}

TEST_F(FollowingTest, AStationWithoutTitlesShowsItsAddressAndNoSong)
{
    following.setStationText("Plain Stream");
    following.setTitleText("connecting..");
    // A title line equal to the station address means Playing with no title and no song.
    following.setTitleText(address);
    EXPECT_EQ(following.now().state, State::Playing);
    EXPECT_TRUE(following.now().title.empty());
    EXPECT_TRUE(following.now().song.empty());
    EXPECT_EQ(following.now().titleLine, address);

    // A local file: its path is the address.
    address = "/music/song.mp3";
    following.setTitleText(address);
    EXPECT_EQ(following.now().state, State::Playing);
    EXPECT_TRUE(following.now().title.empty());
    EXPECT_EQ(following.now().address, "/music/song.mp3");
}

TEST_F(FollowingTest, BitRatesAsTheWindowShowsThem)
{
    struct Case {
        const char* text;
        int rate;
    };
    // The cases run in turn on one fixture, each setting a new text; only digits, after leading
    // blanks, count, and a sign or letters give 0.
    for (const Case& c : {Case{"128 ", 128}, Case{"", 0}, Case{"  64", 64}, Case{"abc", 0}, Case{"-5", 0}}) {
        SCOPED_TRACE(c.text);
        following.setBitRateText(c.text);
        EXPECT_EQ(following.now().bitRate, c.rate);
    }
}

} // namespace
} // namespace wavelark
