// Sources the way stations publish them today, against loopback servers
// that answer as real ones do: streams at addresses with no port and no known
// tail (often with a query), playlists served from any address and with any
// of their usual content types, HLS known by its content type; and downloads
// that stall, are aborted by a close, or meet a second request.
#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sources/resolve/loopbackstations.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* Loading = "loading server source..";

// One loopback server per case; `routes` gets its base address
// ("http://127.0.0.1:PORT") so playlists can name its other routes.
struct WildCase {
    std::string name;
    std::function<std::vector<ShapeRoute>(const std::string& base)> routes;
    std::string source; // path and query on that server
    std::string result; // path and query of the stream it resolves to
    std::string played; // what the engine plays there
    int tone = 0;       // heard when non-zero
    bool fallbackReader = false;
};

std::string plsNaming(const std::string& stream)
{
    // As SomaFM writes them: lower-case key, several entries, a version.
    return "[playlist]\nnumberofentries=2\nFile1=" + stream +
           "\nTitle1=Loopback Radio (#1): Tones\nLength1=-1\nFile2=http://127.0.0.1:9/backup\n"
           "Title2=Loopback Radio (#2): Tones\nLength2=-1\nVersion=2\n";
}

std::string m3uNaming(const std::string& stream)
{
    return "#EXTM3U\r\n#EXTINF:-1,Loopback Radio\r\n" + stream + "\r\n";
}

std::string xspfNaming(const std::string& stream)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n"
           "  <title>Loopback Radio</title>\n  <trackList>\n    <track>\n      <location>" +
           stream + "</location>\n      <title>Tones</title>\n    </track>\n  </trackList>\n</playlist>\n";
}

std::vector<WildCase> wildCases(const std::filesystem::path& hlsFolder)
{
    const std::string live = "/live?type=.mp3";
    auto icecastMp3 = [live](int tone) { return streamRoute(live, Codec::Mp3, tone, icecastHeaders("audio/mpeg")); };
    auto playlist = [live](std::string target, std::string type, std::function<std::string(const std::string&)> text,
                           int tone) {
        return [=](const std::string& base) {
            return std::vector<ShapeRoute>{documentRoute(target, type, text(base + live)),
                                           streamRoute(live, Codec::Mp3, tone, icecastHeaders("audio/mpeg"))};
        };
    };
    return {
        {"a stream at an address with a query and no known tail",
         [=](const std::string&) { return std::vector<ShapeRoute>{icecastMp3(440)}; }, live, live, live, 440},
        {"the same address answered with ICY 200 OK and no content type",
         [=](const std::string&) {
             return std::vector<ShapeRoute>{
                 streamRoute(live, Codec::Mp3, 494, {{"icy-br", "128"}, {"icy-name", "Old Server"}}, "ICY 200 OK")};
         },
         live, live, live, 494},
        {"MP3 frames and an audio type alone",
         [](const std::string&) {
             return std::vector<ShapeRoute>{
                 streamRoute("/stream?ua=x", Codec::Mp3, 523, {{"Content-Type", "audio/mpeg"}}, "HTTP/1.1 200 OK")};
         },
         "/stream?ua=x", "/stream?ua=x", "/stream?ua=x", 523},
        {"AAC at an address without a tail",
         [](const std::string&) {
             return std::vector<ShapeRoute>{
                 streamRoute("/secretagent-128-aac", Codec::Aac, 587, {{"Content-Type", "audio/aacp"}})};
         },
         "/secretagent-128-aac", "/secretagent-128-aac", "/secretagent-128-aac", 587},
        {"Ogg Opus",
         [](const std::string&) {
             return std::vector<ShapeRoute>{
                 streamRoute("/opus", Codec::Opus, 659, {{"Content-Type", "application/ogg"}})};
         },
         "/opus", "/opus", "/opus", 659},
        {"a PLS from /listen?id=3 as audio/x-scpls", playlist("/listen?id=3", "audio/x-scpls", plsNaming, 698),
         "/listen?id=3", live, live, 698},
        {"a PLS from /listen?id=3 as text/plain", playlist("/listen?id=3", "text/plain", plsNaming, 740),
         "/listen?id=3", live, live, 740},
        {"an M3U from /listen?id=3 as audio/x-mpegurl", playlist("/listen?id=3", "audio/x-mpegurl", m3uNaming, 784),
         "/listen?id=3", live, live, 784},
        {"an M3U from /listen?id=3 as text/plain",
         playlist("/listen?id=3", "text/plain; charset=utf-8", m3uNaming, 831), "/listen?id=3", live, live, 831},
        {"an XSPF playlist", playlist("/listen?id=4", "application/xspf+xml", xspfNaming, 880), "/listen?id=4", live,
         live, 880},
        {"an ASX file from an address without a tail",
         playlist(
             "/asx?id=5", "video/x-ms-asf",
             [](const std::string& s) { return "<ASX version=\"3.0\"><Entry><Ref href=\"" + s + "\"/></Entry></ASX>"; },
             932),
         "/asx?id=5", live, live, 932},
        {"an HLS playlist known by its content type",
         [hlsFolder](const std::string&) {
             return std::vector<ShapeRoute>{documentRoute("/hls/live?id=1", "application/vnd.apple.mpegurl",
                                                          makeHls(hlsFolder / "hls", 988, "live"))};
         },
         "/hls/live?id=1", "/hls/live?id=1", "/hls/live?id=1", 988, true},
        {"an M3U naming a PLS naming the stream",
         [=](const std::string& base) {
             return std::vector<ShapeRoute>{
                 documentRoute("/tunein?id=7", "audio/x-mpegurl", m3uNaming(base + "/listen.pls?sid=1")),
                 documentRoute("/listen.pls?sid=1", "audio/x-scpls", plsNaming(base + live)), icecastMp3(1047)};
         },
         "/tunein?id=7", live, live, 1047},
    };
}

class WildSources : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pulseServer().ok()) << "no private PulseAudio"; }
    TempDir m_files;
};

// Each resolves to its stream and the engine plays it: the address the
// player got, the display title, no warning, and the tone in the null sink.
TEST_F(WildSources, ResolveAndPlay)
{
    for (const WildCase& c : wildCases(m_files.path())) {
        SCOPED_TRACE(c.name);
        const int port = freeLoopbackPort();
        const std::string base = "http://127.0.0.1:" + std::to_string(port);
        ShapeServer server(c.routes(base), "127.0.0.1", port, m_files.path());
        ASSERT_TRUE(server.ok()) << server.log();

        auto logic = playingLogic();
        const std::string entry = "Wild=" + base + c.source;
        ASSERT_TRUE(playsStream(*logic, entry)) << server.log();
        EXPECT_EQ(logic->currentSource(), base + c.result);
        EXPECT_TRUE(inOrder(logic->display.titles(), {Loading, "connecting.."}));
        EXPECT_EQ(logic->display.inputCaptureVisible(), c.fallbackReader);
        if (c.tone) {
            EXPECT_TRUE(heardNow(c.tone));
        }
        EXPECT_EQ(logic->player().displayTitle(), base + c.result);
        // The stream's own address was asked for by the player; a page-like
        // address was first looked at by the resolver, which stopped at once.
        const auto seen = server.requests();
        EXPECT_GE(std::count(seen.begin(), seen.end(), c.played), 1);
    }
}

// A stream taken for a page is not read as a document: its download ends at
// the headers, so the request answers at once instead of after the bound on
// the whole download, and the title line shows no failure on the way.
TEST_F(WildSources, StreamTakenForAPageIsNotDownloaded)
{
    const std::string target = "/groovesalad-128-mp3";
    ShapeServer server({streamRoute(target, Codec::Mp3, 440, icecastHeaders("audio/mpeg"))});
    ASSERT_TRUE(server.ok()) << server.log();
    Logic logic;
    EXPECT_EQ(logic.playRequest().resolveSource(server.url(target)), server.url(target));
    EXPECT_EQ(logic.display.titles(), std::vector<std::string>{Loading});
}

// A playlist naming an address where nothing answers still hands that
// address to the player, as playlists were always read.
TEST_F(WildSources, PlaylistNamingADeadAddressKeepsIt)
{
    const std::string dead = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/live";
    ShapeServer server({documentRoute("/listen?id=3", "audio/x-scpls", plsNaming(dead))});
    ASSERT_TRUE(server.ok()) << server.log();
    Logic logic;
    EXPECT_EQ(logic.playRequest().resolveSource(server.url("/listen?id=3")), dead);
}

// A playlist server that accepts and then stalls: the download gives up
// after the connection time-out, the request ends as any failed download
// does, and the window thread ran its timers all the while.
TEST_F(WildSources, StalledServerIsGivenUpWhileTheWindowRuns)
{
    ShapeRoute stall;
    stall.target = "/listen?id=3";
    stall.mode = "stall";
    stall.headers = {{"Content-Type", "audio/x-scpls"}};
    ShapeRoute silent;
    silent.target = "/radio?id=1";
    silent.mode = "silent";
    ShapeServer server({stall, silent});
    ASSERT_TRUE(server.ok()) << server.log();

    for (const std::string target : {"/listen?id=3", "/radio?id=1"}) {
        SCOPED_TRACE(target);
        Logic logic;
        logic.radio->updateSettings([](Settings& s) { s.timeOut = 2; });
        int ticks = 0;
        QTimer clock;
        QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
        clock.start(20);
        logic.playRequest().playStation("Stalled=" + server.url(target));
        EXPECT_EQ(logic.display.title(), "unable to load source");
        EXPECT_EQ(logic.display.warnings(), std::vector<std::string>{"Invalid playlist format."});
        // Two seconds of waiting: the timer ran on, far more than a few times.
        EXPECT_GE(ticks, 20) << "the window thread did not run while it waited";
    }
}

// A close during a download ends it at once: the request says nothing more
// and starts nothing, and what the close asked for runs once it has unwound.
TEST_F(WildSources, CloseAbortsTheDownload)
{
    ShapeRoute stall;
    stall.target = "/listen?id=3";
    stall.mode = "stall";
    ShapeServer server({stall});
    ASSERT_TRUE(server.ok()) << server.log();

    Logic logic;
    logic.radio->updateSettings([](Settings& s) { s.timeOut = 60; });
    bool requestReturned = false;
    bool closedAfterwards = false;
    bool aborted = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!aborted && !server.requests().empty())
            aborted = logic.playRequest().abortDownload([&] { closedAfterwards = requestReturned; });
    });
    closer.start(20);
    const auto start = std::chrono::steady_clock::now();
    logic.playRequest().playStation("Stalled=" + server.url("/listen?id=3"));
    requestReturned = true;
    EXPECT_TRUE(aborted);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "not ended by the close";
    EXPECT_TRUE(logic.display.warnings().empty());
    EXPECT_FALSE(logic.player().opening());
    EXPECT_TRUE(runUntil([&] { return closedAfterwards; }, 5s));
    // With no download running there is nothing to abort.
    EXPECT_FALSE(logic.playRequest().abortDownload([] {}));
}

// A request made while a download runs (a scan step, a play-index message)
// waits for it, then plays; of several, only the latest.
TEST_F(WildSources, RequestDuringADownloadPlaysAfterIt)
{
    ShapeRoute stall;
    stall.target = "/listen?id=3";
    stall.mode = "stall";
    ShapeServer server({stall, streamRoute("/live?type=.mp3", Codec::Mp3, 440, icecastHeaders("audio/mpeg"))});
    ASSERT_TRUE(server.ok()) << server.log();

    auto logic = playingLogic();
    logic->radio->updateSettings([](Settings& s) { s.timeOut = 2; });
    int asked = 0;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] {
        if (asked < 2 && !server.requests().empty()) {
            ++asked;
            logic->playRequest().playStation((asked == 1 ? "Earlier=" : "Later=") + server.url("/live?type=.mp3"));
        }
    });
    other.start(50);
    logic->playRequest().playStation("Stalled=" + server.url("/listen?id=3"));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(logic->display.warnings(), std::vector<std::string>{"Invalid playlist format."});
    ASSERT_TRUE(runUntil([&] { return logic->idle() && logic->player().currentStream() != 0; }))
        << logic->display.dump();
    EXPECT_EQ(logic->display.station(), "Later");
    EXPECT_EQ(logic->currentSource(), server.url("/live?type=.mp3"));
    EXPECT_EQ(logic->display.texts("station"), (std::vector<std::string>{"", "Stalled", "", "Later"}));
}

} // namespace
} // namespace wavelark::test
