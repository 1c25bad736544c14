// Resolving a source to a stream address against a real HTTP server
// (python3 -m http.server): what the title line shows on the way, what the
// play request gets back and what becomes the display title.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "playback/harness/logicharness.h"

namespace wavelark::test {
namespace {

// The title-line text shown once for each download a resolution makes, so counting it counts the
// fetches.
constexpr const char* Loading = "loading server source..";

// One HTTP server is shared by the whole suite. It is created before the first test and destroyed
// after the last, and SetUp fails each test when it did not start.
class Resolve : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_http = std::make_unique<HttpServer>(); }
    static void TearDownTestSuite() { s_http.reset(); }
    void SetUp() override { ASSERT_TRUE(s_http->ok()) << "no HTTP server"; }

    static HttpServer& http() { return *s_http; }
    static std::unique_ptr<HttpServer> s_http;
};
std::unique_ptr<HttpServer> Resolve::s_http;

// A case with no display title given expects the title left by the earlier resolution to stay.
struct ResolveCase {
    std::string name;
    std::string source;
    std::string result;                  // the address, or empty
    std::vector<std::string> titles;     // every title-line text, in order
    std::string displayTitle = "(kept)"; // displayTitle afterwards; "(kept)": unchanged
};

TEST_F(Resolve, SourcesAndTheirStatusTexts)
{
    auto& h = http();
    // Only compared as text; the mixed case checks that the address comes back unchanged.
    const std::string stream = "http://127.0.0.1:9/Live.MP3"; // letter case kept
    // Uses CRLF line ends and two entries; the cases expect the first entry.
    h.put("Radio.pls", "[playlist]\r\nNumberOfEntries=2\r\nFile1=" + stream +
                           "\r\nTitle1=Live\r\n"
                           "File2=http://127.0.0.1:9/other\r\n");
    h.put("radio.m3u", "#EXTM3U\n#EXTINF:-1,Live\n" + stream + "\n");
    h.put("my list.pls", "[playlist]\nNumberOfEntries=1\nFile1=" + stream + "\n");
    h.put("empty.pls", "");
    h.put("noaddress.pls", "[playlist]\nNumberOfEntries=0\n");
    // The blanks and the CRLF around the address must be trimmed, since the case expects the bare
    // stream address.
    h.put("page", "  " + stream + " \r\n");
    h.put("words", "no address here");
    h.put("blank", "");
    // A page whose body is another page's address, so resolving fetches twice before it reaches
    // the stream.
    h.put("topage", h.url("page?id=1"));
    h.put("toblank", h.url("blank?id=1"));
    // The first reference is an advertisement; the case expects the second one.
    h.put("radio.asx", "<ASX version=\"3.0\"><Entry><Ref href=\"http://ads.example.com/intro.mp3\" />"
                       "<Ref href=\"" +
                           stream + "\" /></Entry></ASX>");
    h.put("toplaylist.asx", "<asx><entry><ref href=\"" + h.url("Radio.pls") + "\"/></entry></asx>");
    // A free loopback port with nothing listening, so the connection is refused.
    const std::string refused = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/p?id=1";

    // The titles show how a failure deep in a chain is reported. "page without an address" fetches
    // two levels, so it shows Loading twice, then the inner "invalid server source" and then the
    // outer "unable to get source". Only the cases that end in "unable to get source" clear the
    // display title to empty.
    const std::vector<ResolveCase> cases = {
        {"stream address", stream, stream, {Loading}, stream},
        {"not playable", h.url("index.html"), "", {Loading, "invalid server source"}},
        {"PLS playlist", h.url("Radio.pls"), stream, {Loading}, stream},
        {"M3U playlist", h.url("radio.m3u"), stream, {Loading}, stream},
        {"playlist name with a blank", h.url("my list.pls"), stream, {Loading}, stream},
        {"empty playlist", h.url("empty.pls"), "", {Loading, "unable to load source"}},
        {"missing playlist", h.url("missing.pls"), "", {Loading, "unable to load source"}},
        {"playlist without an address", h.url("noaddress.pls"), "", {Loading, "unable to get source"}, ""},
        {"page naming the stream", h.url("page?id=1"), stream, {Loading, Loading}, stream},
        {"page naming a page", h.url("topage?id=1"), stream, {Loading, Loading, Loading}, stream},
        {"page without an address",
         h.url("words?id=1"),
         "",
         {Loading, Loading, "invalid server source", "unable to get source"},
         ""},
        {"empty page", h.url("blank?id=1"), "", {Loading, "unable to load source"}},
        {"page naming an empty page",
         h.url("toblank?id=1"),
         "",
         {Loading, Loading, "unable to load source", "unable to get source"},
         ""},
        {"page on a refused port", refused, "", {Loading, "unable to load source"}},
        {"ASX file skips the advertisement", h.url("radio.asx"), stream, {Loading, Loading}, stream},
        {"ASX file naming a playlist", h.url("toplaylist.asx"), stream, {Loading, Loading}, stream},
        {"ASX text", "<asx><entry><ref href=\"" + stream + "\"/></entry></asx>", stream, {Loading}, stream},
        {"ASX text without a closed reference",
         "<asx><entry><ref href=\"" + stream + "\"></ref></entry></asx>",
         "",
         {Loading, "unable to load source"}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Logic for each case, so titles and display title cannot leak between cases.
        Logic logic;
        // A station resolved before leaves its display title.
        const std::string before = "http://127.0.0.1:9/before";
        // Resolving a plain address returns it and sets the display title, which gives a known
        // value to compare against afterwards.
        ASSERT_EQ(logic.playRequest().resolveSource(before), before);
        // Only title events after this mark belong to the resolution under test.
        const std::size_t from = logic.display.eventCount();
        EXPECT_EQ(logic.playRequest().resolveSource(c.source), c.result);
        EXPECT_EQ(logic.display.titles(from), c.titles);
        EXPECT_EQ(logic.playRequest().displayTitle(), c.displayTitle == "(kept)" ? before : c.displayTitle);
    }
}

// Pages may point to further pages five levels deep; a sixth level, or a
// cycle of pages, ends as "unable to get source".
TEST_F(Resolve, DepthIsLimited)
{
    auto& h = http();
    const std::string stream = "http://127.0.0.1:9/live";
    // Builds pages from the deepest one up. For pages 2 with prefix "x", x2 holds the stream and
    // x1 holds x2's address, and the chain returns x1's address.
    auto chain = [&](const std::string& prefix, int pages) {
        std::string next = stream;
        for (int i = pages; i >= 1; --i) {
            const std::string name = prefix + std::to_string(i);
            h.put(name, next);
            next = h.url(name + "?id=1");
        }
        return next;
    };
    // Two pages that name each other; resolving must end in failure rather than loop.
    h.put("cycleA", h.url("cycleB?id=1"));
    h.put("cycleB", h.url("cycleA?id=1"));

    struct Case {
        std::string name;
        std::string source;
        std::string result;
    };
    const Case cases[] = {
        {"five pages", chain("five", 5), stream},
        {"six pages", chain("six", 6), ""},
        {"a cycle", h.url("cycleA?id=1"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Logic logic;
        EXPECT_EQ(logic.playRequest().resolveSource(c.source), c.result);
        const auto titles = logic.display.titles();
        ASSERT_FALSE(titles.empty());
        // A failure ends on "unable to get source"; a success ends on the last Loading.
        EXPECT_EQ(titles.back(), c.result.empty() ? "unable to get source" : Loading);
        // Bounds the number of title changes, so a cycle stopped only by a much larger limit also
        // fails here.
        EXPECT_LE(titles.size(), 2u * (PlayRequest::MaxResolveDepth + 2)) << "resolving went on too long";
    }
}

// The play request around it: "Invalid playlist format." follows every
// failed resolution, and a refused or unreadable source never starts the
// player.
TEST_F(Resolve, PlayStationReportsWhatResolvingFound)
{
    auto& h = http();
    struct Case {
        std::string name;
        std::string entry;
        std::string lastTitle;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {"no \"=\"", "Radio " + h.url("missing.pls"), "", {"Invalid server source."}},
        {"ftp", "Ftp=ftp://127.0.0.1/radio.mp3", "invalid server source", {"Invalid playlist format."}},
        {"missing playlist", "Gone=" + h.url("missing.pls"), "unable to load source", {"Invalid playlist format."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Logic logic;
        logic.playRequest().playStation(c.entry);
        EXPECT_EQ(logic.display.title(), c.lastTitle);
        EXPECT_EQ(logic.display.warnings(), c.warnings);
        // Whatever the failure, the player must not begin opening a stream.
        EXPECT_FALSE(logic.player().opening());
    }
    {
        SCOPED_TRACE("no network");
        Logic logic;
        // Replaces the connectivity check so that it always reports no connection.
        logic.playRequest().isInternetConnected = [] { return false; };
        logic.playRequest().playStation("Net=" + h.url("radio.m3u"));
        // The station name is still shown, even though nothing is fetched.
        EXPECT_EQ(logic.display.station(), "Net");
        EXPECT_EQ(logic.display.warnings(), std::vector<std::string>{"Internet is not connected."});
        for (const auto& t : logic.display.titles())
            EXPECT_NE(t, Loading) << "nothing is downloaded without a connection";
    }
}

} // namespace
} // namespace wavelark::test
