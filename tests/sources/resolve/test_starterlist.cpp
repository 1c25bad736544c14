// The starter station list, station by station: each address is served from
// loopback the way its owner's server answers it (same path and query, same
// status line, headers and content type, the same kind of body), and must
// resolve and play. One of them is also served without a port, as the real
// addresses have none.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sources/resolve/loopbackstations.h"

namespace wavelark::test {
namespace {

namespace fs = std::filesystem;

struct StarterEntry {
    std::string name;
    std::string address;
};

// The [Fixed List] and [Server List] entries of the starter list.
std::vector<StarterEntry> starterEntries()
{
    std::vector<StarterEntry> entries;
    std::istringstream in(readFile(fs::path(WAVELARK_SOURCE_DIR) / "data" / "servers.lst"));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t eq = line.find('=');
        if (line.empty() || line.front() == '[' || eq == std::string::npos)
            continue;
        entries.push_back({line.substr(0, eq), line.substr(eq + 1)});
    }
    return entries;
}

// "scheme://host/path?query" -> "/path?query".
std::string pathAndQuery(const std::string& address)
{
    const std::size_t host = address.find("://");
    const std::size_t slash = address.find('/', host == std::string::npos ? 0 : host + 3);
    return slash == std::string::npos ? "/" : address.substr(slash);
}

// What the owner's server sends at a starter address, served from `base`
// ("http://ADDRESS[:PORT]"), which its playlists name in place of the real
// hosts.
struct Twin {
    std::string kind;
    std::function<std::vector<ShapeRoute>(const std::string& base)> routes;
    std::string plays; // path and query the player ends up on
    int tone = 0;
    bool fallbackReader = false;
};

std::map<std::string, Twin> twins(const fs::path& files)
{
    std::map<std::string, Twin> t;
    // SomaFM's Icecast relays: a stream at a mount without a tail.
    t["http://ice1.somafm.com/groovesalad-128-mp3"] = {"direct MP3",
                                                       [](const std::string&) {
                                                           auto r = streamRoute("/groovesalad-128-mp3", Codec::Mp3, 440,
                                                                                icecastHeaders("audio/mpeg"));
                                                           return std::vector<ShapeRoute>{r};
                                                       },
                                                       "/groovesalad-128-mp3", 440};
    t["http://ice1.somafm.com/secretagent-128-aac"] = {
        "AAC",
        [](const std::string&) {
            return std::vector<ShapeRoute>{
                streamRoute("/secretagent-128-aac", Codec::Aac, 550, icecastHeaders("audio/aacp"))};
        },
        "/secretagent-128-aac", 550};
    // LISTEN.moe: Ogg Opus behind a web server, no icy headers.
    t["https://listen.moe/opus"] = {
        "Ogg Opus",
        [](const std::string&) {
            return std::vector<ShapeRoute>{
                streamRoute("/opus", Codec::Opus, 660,
                            {{"Content-Type", "application/ogg"}, {"Cache-Control", "no-cache"}}, "HTTP/1.1 200 OK")};
        },
        "/opus", 660};
    // SomaFM's playlists name several relays of the channel.
    t["https://somafm.com/dronezone.pls"] = {
        "PLS",
        [](const std::string& base) {
            const std::string pls = "[playlist]\nnumberofentries=2\nFile1=" + base +
                                    "/dronezone-128-mp3\nTitle1=SomaFM: Drone Zone (#1): Served best chilled\n"
                                    "Length1=-1\nFile2=" +
                                    base +
                                    "/dronezone-128-mp3?relay=2\nTitle2=SomaFM: Drone Zone (#2)\nLength2=-1\n"
                                    "Version=2\n";
            return std::vector<ShapeRoute>{
                documentRoute("/dronezone.pls", "audio/x-scpls", pls),
                streamRoute("/dronezone-128-mp3", Codec::Mp3, 330, icecastHeaders("audio/mpeg"))};
        },
        "/dronezone-128-mp3", 330};
    t["http://www.radioparadise.com/m3u/mp3-128.m3u"] = {
        "M3U",
        [](const std::string& base) {
            return std::vector<ShapeRoute>{
                documentRoute("/m3u/mp3-128.m3u", "audio/x-mpegurl",
                              "#EXTM3U\n#EXTINF:0,Radio Paradise\n" + base + "/mp3-128\n"),
                streamRoute("/mp3-128", Codec::Mp3, 770, {{"Content-Type", "audio/mpeg"}}, "HTTP/1.1 200 OK")};
        },
        "/mp3-128", 770};
    // Radio France: a master playlist naming its variants by relative
    // addresses that keep the query.
    t["https://stream.radiofrance.fr/fip/fip.m3u8?id=radiofrance"] = {
        "HLS",
        [files](const std::string&) {
            const std::string master = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-STREAM-INF:BANDWIDTH=140000,"
                                       "CODECS=\"mp4a.40.2\"\nfip_hifi.m3u8?id=radiofrance\n";
            return std::vector<ShapeRoute>{
                documentRoute("/fip/fip.m3u8?id=radiofrance", "application/vnd.apple.mpegurl", master),
                documentRoute("/fip/fip_hifi.m3u8?id=radiofrance", "application/vnd.apple.mpegurl",
                              makeHls(files / "fip", 880, "fip_hifi"))};
        },
        "/fip/fip.m3u8?id=radiofrance", 880, true};
    return t;
}

class StarterList : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pulseServer().ok()) << "no private PulseAudio"; }

    // Plays the starter address `address` from a twin served at `host`
    // (port 0: a free one); false when that address cannot be served here.
    void playTwin(const std::string& name, const std::string& address, const std::string& host, int port)
    {
        const Twin& twin = m_twins.at(address);
        const int servedPort = port != 0 ? port : freeLoopbackPort();
        const std::string base = "http://" + host + (servedPort == 80 ? "" : ":" + std::to_string(servedPort));
        ShapeServer server(twin.routes(base), host, servedPort, m_files.path());
        ASSERT_TRUE(server.ok()) << server.log();

        auto logic = playingLogic();
        const std::string source = base + pathAndQuery(address);
        ASSERT_TRUE(playsStream(*logic, name + "=" + source)) << server.log();
        EXPECT_EQ(logic->display.station(), name);
        EXPECT_EQ(logic->currentSource(), base + twin.plays);
        EXPECT_EQ(logic->display.inputCaptureVisible(), twin.fallbackReader);
        EXPECT_TRUE(heardNow(twin.tone));
    }

    TempDir m_files;
    std::map<std::string, Twin> m_twins = twins(m_files.path());
};

TEST_F(StarterList, EveryStationPlaysFromItsLoopbackTwin)
{
    const auto entries = starterEntries();
    ASSERT_FALSE(entries.empty());
    std::set<std::string> kinds;
    std::set<std::string> played;
    for (const StarterEntry& e : entries) {
        SCOPED_TRACE(e.name + "=" + e.address);
        ASSERT_TRUE(m_twins.count(e.address)) << "a starter station without a loopback twin";
        kinds.insert(m_twins.at(e.address).kind);
        if (played.insert(e.address).second)
            playTwin(e.name, e.address, "127.0.0.1", 0);
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"direct MP3", "AAC", "Ogg Opus", "PLS", "M3U", "HLS"}));
}

// The real addresses have no port: one twin is served on port 80, from a
// loopback address of its own so nothing else there is in the way. Binding
// port 80 needs root.
TEST_F(StarterList, AStationWithoutAPort)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "port 80 needs root";
    std::mt19937 random(std::random_device{}());
    std::string host;
    for (int attempt = 0; attempt < 5 && host.empty(); ++attempt) {
        const std::string candidate =
            "127.0." + std::to_string(1 + random() % 250) + "." + std::to_string(2 + random() % 250);
        ShapeServer probe({}, candidate, 80);
        if (probe.ok())
            host = candidate;
    }
    ASSERT_FALSE(host.empty()) << "no loopback address with port 80 free";
    const auto entries = starterEntries();
    const auto direct = std::find_if(entries.begin(), entries.end(), [&](const StarterEntry& e) {
        return m_twins.count(e.address) && m_twins.at(e.address).kind == "direct MP3";
    });
    ASSERT_NE(direct, entries.end());
    playTwin(direct->name, direct->address, host, 80);
}

} // namespace
} // namespace wavelark::test
