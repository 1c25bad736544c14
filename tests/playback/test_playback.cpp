// From a station entry to sound, headless: the play request, the player
// thread and the stream title driving a recording display, with a real
// engine playing into a private PulseAudio's null sink. Streams come from a
// real Icecast fed by ffmpeg, playlists and pages from python's http.server,
// local files are real MP3s made with sox and lame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "playback/harness/logicharness.h"
#include "support/heard.h"
#include "support/hls.h"
#include "support/shapeserver.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* Loading = "loading server source..";
constexpr const char* Connecting = "connecting..";
constexpr const char* Buffering = "buffering..";
constexpr const char* NotPlaying = "not playing";
constexpr const char* Reconnecting = "reconnecting..";
constexpr const char* IcecastStatus = "HTTP/1.0 200 OK";
// Capital letters on purpose: mount points are case-sensitive.
constexpr const char* Mount = "/Radio.mp3";
constexpr double StreamTone = 440;

// The dominant frequency of each loud quarter-second of captured sound.
std::vector<double> heardFrequencies(const std::string& pcm)
{
    constexpr std::size_t Window = 44100 / 4 * 4;
    std::vector<double> out;
    for (std::size_t at = 0; at + Window <= pcm.size(); at += Window) {
        const std::string part = pcm.substr(at, Window);
        if (peakLevel(part) >= 1000)
            out.push_back(dominantFrequency(part));
    }
    return out;
}

bool near(double heard, double frequency)
{
    return std::abs(heard - frequency) < frequency * 0.03;
}

// Every tone is heard, in this order.
::testing::AssertionResult heardInOrder(const std::string& pcm, const std::vector<double>& tones)
{
    const auto heard = heardFrequencies(pcm);
    std::size_t at = 0;
    int run = 0;
    std::string seen;
    for (double f : heard) {
        seen += " " + std::to_string(static_cast<int>(f));
        if (at < tones.size() && near(f, tones[at])) {
            // Two quarter-seconds in a row: a tone, not a seam.
            if (++run >= 2) {
                ++at;
                run = 0;
            }
        } else {
            run = 0;
        }
    }
    if (at == tones.size())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "tone " << (at < tones.size() ? tones[at] : 0)
                                         << " Hz missing in order; heard:" << seen;
}

// Captures the monitor on another thread while the window thread runs on,
// for at most `seconds`: until `enough` holds for what has been recorded,
// or, without `enough`, until result() is asked for. The monitor starts
// delivering 1-2 s after a capture starts, so the capture is begun, and
// given time until its first bytes, before anything plays.
class BackgroundCapture {
public:
    explicit BackgroundCapture(double seconds, std::function<bool(const std::string&)> enough = nullptr)
        : m_enough(std::move(enough)), m_pcm(std::async(std::launch::async, [this, seconds] {
              return pulseServer().captureMonitorUntil(
                  [this](const std::string& pcm) {
                      m_started = m_started || !pcm.empty();
                      return m_abandoned || (m_enough ? m_enough(pcm) : m_done.load());
                  },
                  seconds);
          }))
    {
        runUntil([this] { return m_started.load(); }, 3000ms);
    }
    ~BackgroundCapture()
    {
        m_abandoned = true;
        if (m_pcm.valid())
            m_pcm.wait();
    }
    BackgroundCapture(const BackgroundCapture&) = delete;
    BackgroundCapture& operator=(const BackgroundCapture&) = delete;

    std::string result()
    {
        m_done = true;
        runUntil([this] { return m_pcm.wait_for(0s) == std::future_status::ready; }, 60s);
        return m_pcm.get();
    }

private:
    std::function<bool(const std::string&)> m_enough;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_abandoned{false};
    std::future<std::string> m_pcm;
};

// Enough of a capture to tell that `tone` is heard.
std::function<bool(const std::string&)> untilHeard(double tone)
{
    return [tone](const std::string& pcm) { return static_cast<bool>(heardTone(pcm, tone, 4)); };
}

class Playback : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_icecast = std::make_unique<IcecastServer>();
        s_http = std::make_unique<HttpServer>();
        const auto song = testSong(StreamTone, 20, "Tone", "Wavelark Test");
        s_sourceUp = s_icecast->ok() && !song.empty() && s_icecast->startSource(Mount, song);
    }
    static void TearDownTestSuite()
    {
        s_http.reset();
        s_icecast.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(pulseServer().ok()) << "no private PulseAudio";
        ASSERT_TRUE(s_http->ok()) << "no HTTP server";
        ASSERT_TRUE(s_sourceUp) << "no Icecast stream: " << s_icecast->log();
    }

    // A started logic with a short network buffer and time-out, and an empty
    // station list.
    static std::unique_ptr<Logic> startedLogic(const std::vector<std::string>& moreSettings = {})
    {
        auto logic = std::make_unique<Logic>();
        std::vector<std::string> settings = {"Buffer=1", "TimeOut=3"};
        settings.insert(settings.end(), moreSettings.begin(), moreSettings.end());
        logic->writeSettings(settings);
        logic->writeList({}, {});
        EXPECT_TRUE(logic->start());
        logic->display.clearEvents();
        return logic;
    }

    static std::string streamUrl() { return s_icecast->url(Mount); }
    static IcecastServer& icecast() { return *s_icecast; }
    static HttpServer& http() { return *s_http; }

    static std::unique_ptr<IcecastServer> s_icecast;
    static std::unique_ptr<HttpServer> s_http;
    static bool s_sourceUp;
};
std::unique_ptr<IcecastServer> Playback::s_icecast;
std::unique_ptr<HttpServer> Playback::s_http;
bool Playback::s_sourceUp = false;

// Every kind of network source reaches the Icecast stream (a playlist of
// relays through the one that answers, which becomes the source): the
// status texts in order, the bit rate, the title, the metadata indicator at
// a title change, and the tone in the null sink's monitor.
TEST_F(Playback, EveryNetworkSourceKindPlaysTheStream)
{
    auto& h = http();
    const std::string stream = streamUrl();
    h.put("Radio.pls", "[playlist]\r\nNumberOfEntries=1\r\nFile1=" + stream + "\r\nTitle1=Test\r\nLength1=-1\r\n");
    h.put("Radio.m3u", "#EXTM3U\n#EXTINF:-1,Test\n" + stream + "\n");
    h.put("Radio.asx", "<asx version=\"3.0\"><entry><ref href=\"" + stream + "\" /></entry></asx>");
    h.put("page", stream + "\n");
    h.put("outer", h.url("page?station=1"));
    // A station's relays, the first of them down: nothing listens on its port.
    const std::string down = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/live";
    h.put("Relays.pls", "[playlist]\r\nNumberOfEntries=2\r\nFile1=" + down + "\r\nFile2=" + stream + "\r\n");

    struct Case {
        std::string name;
        std::string entry;
    };
    const std::vector<Case> cases = {
        {"stream address", "Direct=" + stream},
        {"PLS playlist", "Pls=" + h.url("Radio.pls")},
        {"M3U playlist", "M3u=" + h.url("Radio.m3u")},
        {"ASX file", "Asx file=" + h.url("Radio.asx")},
        {"ASX text in the entry", "Asx text=<ASX><Entry><Ref href=\"" + stream + "\"/></Entry></ASX>"},
        {"page naming the stream", "Page=" + h.url("page?station=1")},
        {"page naming a page", "Page2=" + h.url("outer?station=2")},
        {"PLS of relays, the first down", "Relays=" + h.url("Relays.pls")},
    };

    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = "Case " + std::to_string(++n) + " - Song";
        ASSERT_TRUE(icecast().setTitle(Mount, title));
        auto logic = startedLogic();
        auto& d = logic->display;

        logic->playRequest().playStation(c.entry);
        EXPECT_EQ(d.station(), c.entry.substr(0, c.entry.find('=')));
        ASSERT_TRUE(runUntil([&] { return logic->idle() && d.title() == title; })) << d.dump();

        EXPECT_TRUE(inOrder(d.titles(), {Loading, Connecting, IcecastStatus, Buffering, title}));
        EXPECT_EQ(logic->currentSource(), stream);
        EXPECT_EQ(d.bitRate(), "128 ");
        EXPECT_TRUE(d.bitRateVisible());
        EXPECT_FALSE(d.inputCaptureVisible());
        EXPECT_TRUE(d.warnings().empty()) << d.dump();
        EXPECT_NE(logic->player().currentStream(), 0u);

        // A title change reaches the display with the metadata indicator.
        const std::string changed = "Case " + std::to_string(n) + " - Changed";
        ASSERT_TRUE(icecast().setTitle(Mount, changed));
        ASSERT_TRUE(runUntil([&] { return d.title() == changed; })) << d.dump();
        EXPECT_TRUE(d.metaVisible());
        EXPECT_TRUE(listenForTone(pulseServer(), StreamTone, 3.5));
    }
}

// A title with quotes and a ";" inside is shown whole.
TEST_F(Playback, TitleWithSemicolonIsShownWhole)
{
    auto logic = startedLogic();
    auto& d = logic->display;
    logic->playRequest().playStation("Direct=" + streamUrl());
    ASSERT_TRUE(runUntil([&] { return logic->idle() && !d.texts("bitrate").empty(); })) << d.dump();
    const std::string title = "O'Brien & Sons - Rock 'n' Roll; Part 2";
    ASSERT_TRUE(icecast().setTitle(Mount, title));
    EXPECT_TRUE(runUntil([&] { return d.title() == title; })) << d.dump();
}

// An address only the fallback reader opens (an HLS playlist) plays with the
// WMA indicator, shows its address as the title, never the metadata
// indicator, and is heard.
TEST_F(Playback, FallbackReaderShowsItsIndicator)
{
    constexpr double Tone = 660;
    const auto song = testSong(Tone, 6, "Hls", "Wavelark Test");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(makeHlsStream(song, http().folder() / "hls", "Live"));
    const std::string address = http().url("hls/Live.m3u8");

    auto logic = startedLogic();
    auto& d = logic->display;
    BackgroundCapture capture(6.0, untilHeard(Tone));
    logic->playRequest().playStation("Hls=" + address);
    ASSERT_TRUE(runUntil([&] { return logic->idle() && d.title() == address; })) << d.dump();
    EXPECT_TRUE(inOrder(d.titles(), {Loading, Connecting, address}));
    EXPECT_TRUE(d.inputCaptureVisible());
    EXPECT_TRUE(logic->player().useInputCapture());
    EXPECT_TRUE(d.warnings().empty()) << d.dump();
    const std::string pcm = capture.result();
    EXPECT_FALSE(d.metaVisible());
    EXPECT_TRUE(heardTone(pcm, Tone));
    // Its sound ends with the song, and the title line says so.
    EXPECT_TRUE(runUntil([&] { return d.title() == "not playing"; }, std::chrono::seconds(30))) << d.dump();
}

// A local MP3 plays with its path as the title and its bit rate, then local
// play ends with "not playing" and stays ended.
TEST_F(Playback, LocalFilePlaysThenEnds)
{
    constexpr double Tone = 880;
    TempDir files;
    const auto song = testSong(Tone, 3, "Local", "Wavelark Test");
    ASSERT_FALSE(song.empty());
    const std::string path = (files / "My Song.MP3").string();
    std::filesystem::copy_file(song, path);

    auto logic = startedLogic();
    auto& d = logic->display;
    BackgroundCapture capture(6.0);
    logic->playRequest().playStation("Local = " + path);
    EXPECT_EQ(d.station(), "Local");
    ASSERT_TRUE(runUntil([&] { return d.title() == path; })) << d.dump();
    EXPECT_TRUE(inOrder(d.titles(), {Connecting, path}));
    ASSERT_FALSE(d.bitRate().empty());
    EXPECT_EQ(d.bitRate().back(), ' ');
    const int rate = std::stoi(d.bitRate());
    EXPECT_TRUE(rate >= 126 && rate <= 131) << d.bitRate();
    EXPECT_TRUE(d.bitRateVisible());

    ASSERT_TRUE(runUntil([&] { return d.title() == NotPlaying; })) << d.dump();
    EXPECT_TRUE(inOrder(d.titles(), {Connecting, path, Connecting, NotPlaying}));
    EXPECT_TRUE(heardTone(capture.result(), Tone));
    const std::size_t ended = d.eventCount();
    runFor(1500ms);
    EXPECT_FALSE(logic->radio->player().localPlayTimer().isActive());
    EXPECT_EQ(d.eventCount(), ended) << d.dump();
    EXPECT_TRUE(d.warnings().empty()) << d.dump();
}

// Local M3U and PLS lists play their items in order, then "not playing".
TEST_F(Playback, LocalListsPlayTheirItemsInOrder)
{
    TempDir files;
    const auto first = testSong(440, 2, "First", "Wavelark Test");
    const auto second = testSong(990, 2, "Second", "Wavelark Test");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const std::string one = (files / "One.mp3").string();
    const std::string two = (files / "Two.mp3").string();
    std::filesystem::copy_file(first, one);
    std::filesystem::copy_file(second, two);
    writeFile(files / "Mix.M3U", "#EXTM3U\r\n#EXTINF:2,One\r\n" + one + "\r\n" + two + "\r\n");
    writeFile(files / "Mix.pls", "[playlist]\nNumberOfEntries=2\nFile1=" + one + "\nFile2=" + two + "\n");

    for (const char* list : {"Mix.M3U", "Mix.pls"}) {
        SCOPED_TRACE(list);
        auto logic = startedLogic();
        auto& d = logic->display;
        BackgroundCapture capture(7.0);
        logic->playRequest().playStation(std::string("List=") + (files / list).string());
        ASSERT_TRUE(runUntil([&] { return d.title() == NotPlaying; })) << d.dump();
        EXPECT_EQ(d.titles(), (std::vector<std::string>{"", Connecting, one, Connecting, two, Connecting, NotPlaying}));
        EXPECT_TRUE(d.warnings().empty()) << d.dump();
        EXPECT_TRUE(heardInOrder(capture.result(), {440, 990}));
        EXPECT_FALSE(logic->radio->player().localPlayTimer().isActive());
    }
}

// An empty local list ends at once: "not playing" half a second after the
// request, no warning.
TEST_F(Playback, EmptyLocalListShowsNotPlaying)
{
    TempDir files;
    writeFile(files / "Empty.m3u", "#EXTM3U\n# nothing here\n");
    auto logic = startedLogic();
    auto& d = logic->display;
    logic->playRequest().playStation("Empty=" + (files / "Empty.m3u").string());
    ASSERT_TRUE(runUntil([&] { return d.title() == NotPlaying && logic->idle(); })) << d.dump();
    EXPECT_EQ(d.titles(), (std::vector<std::string>{"", Connecting, NotPlaying}));
    EXPECT_TRUE(d.warnings().empty()) << d.dump();
    runFor(1000ms);
    EXPECT_FALSE(logic->radio->player().localPlayTimer().isActive());
}

// What the user sees when a station cannot be played.
TEST_F(Playback, FailuresShowTheirTexts)
{
    auto& h = http();
    h.put("cycleA", h.url("cycleB?x=1"));
    h.put("cycleB", h.url("cycleA?x=1"));
    const std::string refused = "http://127.0.0.1:" + std::to_string(freeLoopbackPort());

    struct Case {
        std::string name;
        std::string entry;
        std::string lastTitle;
        std::string warning; // the start of the one warning shown
    };
    const std::vector<Case> cases = {
        {"entry without \"=\"", "Radio " + streamUrl(), "", "Invalid server source."},
        {"ftp", "Ftp=ftp://127.0.0.1/radio.mp3", "invalid server source", "Invalid playlist format."},
        {"refused port", "Refused=" + refused, NotPlaying, "Can't play the stream: \r\n"},
        {"page cycle", "Cycle=" + h.url("cycleA?x=1"), "unable to get source", "Invalid playlist format."},
        {"missing playlist", "Gone=" + h.url("gone.pls"), "unable to load source", "Invalid playlist format."},
        {"missing local file", "Gone=/nowhere/gone.mp3", NotPlaying, "Can't play the stream: \r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto logic = startedLogic();
        auto& d = logic->display;
        logic->playRequest().playStation(c.entry);
        ASSERT_TRUE(runUntil([&] { return logic->idle() && !d.warnings().empty(); })) << d.dump();
        runFor(700ms); // a local source starts half a second later; nothing more may come
        EXPECT_EQ(d.title(), c.lastTitle) << d.dump();
        ASSERT_EQ(d.warnings().size(), 1u) << d.dump();
        EXPECT_EQ(d.warnings()[0].substr(0, c.warning.size()), c.warning);
        if (c.warning.back() == '\n') {
            const std::string w = d.warnings()[0];
            EXPECT_NE(w.find("\r\n(error code: "), std::string::npos) << FakeDisplay::printable(w);
        }
        EXPECT_EQ(logic->player().currentStream(), 0u);
    }
}

// A request made while the player thread is still connecting only beeps; it
// leaves the new source current, and once the connection has failed the
// next request plays.
TEST_F(Playback, RequestWhileConnectingOnlyBeeps)
{
    SilentPort silent;
    ASSERT_NE(silent.port(), 0);
    auto logic = startedLogic();
    auto& d = logic->display;

    logic->playRequest().playStation("Stall=" + silent.url());
    ASSERT_TRUE(runUntil([&] { return d.title() == Connecting; })) << d.dump();
    ASSERT_FALSE(logic->idle());

    const std::size_t before = d.eventCount();
    logic->playRequest().playStation("Radio=" + streamUrl());
    EXPECT_EQ(d.count("beep", before), 1u) << d.dump();
    EXPECT_EQ(d.station(), "Radio");
    EXPECT_EQ(logic->currentSource(), streamUrl());

    // The stalled connection times out; the beeped request was not started.
    ASSERT_TRUE(runUntil([&] { return logic->idle(); }, 60s)) << d.dump();
    ASSERT_TRUE(runUntil([&] { return !d.warnings().empty(); })) << d.dump();
    EXPECT_EQ(d.warnings()[0].substr(0, 25), "Can't play the stream: \r\n");
    EXPECT_EQ(d.title(), NotPlaying);
    EXPECT_EQ(logic->player().currentStream(), 0u);

    logic->playRequest().playStation("Radio=" + streamUrl());
    EXPECT_TRUE(runUntil([&] { return logic->idle() && d.bitRate() == "128 "; })) << d.dump();
}

// Closing while a stream is still connecting neither crashes nor hangs, and
// nothing reaches the display afterwards.
TEST_F(Playback, CloseWhileConnecting)
{
    struct Case {
        std::string name;
        int waitMs; // how long after "connecting.." the close comes
    };
    for (const Case& c : {Case{"at once", 0}, Case{"while waiting", 800}}) {
        SCOPED_TRACE(c.name);
        SilentPort silent;
        auto logic = startedLogic();
        auto& d = logic->display;
        logic->playRequest().playStation("Stall=" + silent.url());
        ASSERT_TRUE(runUntil([&] { return d.title() == Connecting; })) << d.dump();
        runFor(std::chrono::milliseconds(c.waitMs));

        const std::size_t before = d.eventCount();
        const auto started = std::chrono::steady_clock::now();
        logic->close();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "close waited for the connection";
        EXPECT_TRUE(logic->idle());
        runFor(4000ms); // past the network time-out
        EXPECT_EQ(d.eventCount(), before) << d.dump();
    }
}

// A stream whose server goes away is tried again for the "Reconnect" time,
// then shown as not playing; with "Reconnect=0" at once.
TEST_F(Playback, EndedStreamShowsNotPlaying)
{
    const auto song = testSong(StreamTone, 20, "Tone", "Wavelark Test");
    for (const char* reconnect : {"Reconnect=0", "Reconnect=2"}) {
        SCOPED_TRACE(reconnect);
        // A mount of its own each time: Icecast takes a moment to forget a
        // source that has just left.
        const std::string mount = std::string("/Ending") + reconnect[10] + ".mp3";
        ASSERT_TRUE(icecast().startSource(mount, song)) << icecast().log();
        ASSERT_TRUE(icecast().setTitle(mount, "Last - Song"));

        auto logic = startedLogic({reconnect});
        auto& d = logic->display;
        logic->playRequest().playStation("Ending=" + icecast().url(mount));
        ASSERT_TRUE(runUntil([&] { return logic->idle() && d.title() == "Last - Song"; })) << d.dump();
        EXPECT_TRUE(d.warnings().empty()) << d.dump();

        const std::size_t before = d.eventCount();
        icecast().stopSource(mount);
        EXPECT_TRUE(runUntil([&] { return d.title() == NotPlaying; }, 20s)) << d.dump();
        const auto titles = d.titles(before);
        const bool tried = std::count(titles.begin(), titles.end(), std::string(Reconnecting)) > 0;
        EXPECT_EQ(tried, std::string(reconnect) != "Reconnect=0") << d.dump();
        EXPECT_TRUE(d.warnings().empty()) << d.dump();
        EXPECT_EQ(logic->player().state(), PlayerState::Stopped);
    }
}

// A station whose whole answer has come before it plays (a few seconds of
// sound, then the server hangs up) is shown playing first and lost only
// afterwards: the end that came while it opened is neither forgotten nor
// told before the stream shows playing.
TEST_F(Playback, StationThatEndsWhileItOpensIsLostAfterPlaying)
{
    const auto song = testSong(StreamTone, 3, "Tone", "Wavelark Test");
    ASSERT_FALSE(song.empty());
    ShapeRoute brief;
    brief.target = "/brief";
    brief.headers = {{"Content-Type", "audio/mpeg"}, {"icy-br", "128"}};
    brief.file = song; // all at once, then the connection closes
    ShapeServer server({brief});
    ASSERT_TRUE(server.ok()) << server.log();
    const std::string address = server.url("/brief");

    struct Case {
        std::string name;
        std::string reconnect;
        bool tried; // "reconnecting.." shows on the way
    };
    for (const Case& c : {Case{"given up at once", "Reconnect=0", false}, Case{"tried again", "Reconnect=2", true}}) {
        SCOPED_TRACE(c.name);
        auto logic = startedLogic({c.reconnect});
        auto& d = logic->display;
        logic->playRequest().playStation("Brief=" + address);
        ASSERT_TRUE(runUntil([&] { return logic->idle() && d.title() == NotPlaying; })) << d.dump();
        const auto titles = d.titles();
        EXPECT_TRUE(inOrder(titles, {Connecting, address, NotPlaying})) << d.dump();
        const bool tried = std::count(titles.begin(), titles.end(), std::string(Reconnecting)) > 0;
        EXPECT_EQ(tried, c.tried) << d.dump();
        if (c.tried) {
            EXPECT_TRUE(inOrder(titles, {address, Reconnecting})) << d.dump();
        }
        EXPECT_TRUE(d.warnings().empty()) << d.dump();
        EXPECT_EQ(logic->player().state(), PlayerState::Stopped);
        EXPECT_FALSE(logic->player().reconnecting());
    }
}

// A station that goes away and comes back a few seconds later is opened
// again by itself and heard again, without a word to the user.
TEST_F(Playback, StationThatComesBackIsHeardAgain)
{
    const std::string mount = "/Returning.mp3";
    const auto song = testSong(StreamTone, 30, "Tone", "Wavelark Test");
    ASSERT_TRUE(icecast().startSource(mount, song)) << icecast().log();
    auto logic = startedLogic();
    auto& d = logic->display;
    logic->playRequest().playStation("Returning=" + icecast().url(mount));
    ASSERT_TRUE(runUntil([&] { return logic->idle() && d.bitRate() == "128 "; })) << d.dump();

    const std::size_t before = d.eventCount();
    icecast().stopSource(mount);
    ASSERT_TRUE(runUntil([&] { return d.title() == Reconnecting; }, 20s)) << d.dump();
    EXPECT_EQ(logic->player().state(), PlayerState::Reconnecting);
    runFor(3000ms);
    ASSERT_TRUE(icecast().startSource(mount, song)) << icecast().log();
    BackgroundCapture capture(12, untilHeard(StreamTone));
    ASSERT_TRUE(runUntil([&] { return logic->player().state() == PlayerState::Playing; }, 40s)) << d.dump();
    EXPECT_TRUE(heardTone(capture.result(), StreamTone));

    const auto titles = d.titles(before);
    EXPECT_TRUE(inOrder(titles, {Reconnecting, Buffering})) << d.dump();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), std::string(NotPlaying)), 0) << d.dump();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), std::string(Connecting)), 0) << d.dump();
    EXPECT_TRUE(d.warnings().empty()) << d.dump();
    EXPECT_FALSE(logic->player().reconnecting());
}

// While a lost station is tried again, changing station or pressing Mute
// ends the waiting at once: no attempt of the old station follows.
TEST_F(Playback, StationChangeOrMuteEndsTheReconnect)
{
    const auto song = testSong(StreamTone, 20, "Tone", "Wavelark Test");
    for (const bool mute : {false, true}) {
        SCOPED_TRACE(mute ? "Mute" : "station change");
        const std::string mount = mute ? "/LeavingMuted.mp3" : "/Leaving.mp3";
        ASSERT_TRUE(icecast().startSource(mount, song)) << icecast().log();
        auto logic = startedLogic();
        auto& d = logic->display;
        logic->playRequest().playStation("Leaving=" + icecast().url(mount));
        ASSERT_TRUE(runUntil([&] { return logic->idle() && d.bitRate() == "128 "; })) << d.dump();
        icecast().stopSource(mount);
        ASSERT_TRUE(runUntil([&] { return d.title() == Reconnecting; }, 20s)) << d.dump();

        const std::size_t cancelled = d.eventCount();
        if (mute) {
            logic->radio->volume().toggleMute();
            EXPECT_EQ(d.title(), NotPlaying);
        } else {
            logic->playRequest().playStation("Other=" + streamUrl());
            ASSERT_TRUE(runUntil([&] { return logic->idle() && d.bitRate() == "128 "; })) << d.dump();
        }
        EXPECT_FALSE(logic->player().reconnecting());
        runFor(4000ms); // past the first two attempts
        const auto titles = d.titles(cancelled);
        EXPECT_EQ(std::count(titles.begin(), titles.end(), std::string(Reconnecting)), 0) << d.dump();
        EXPECT_EQ(logic->player().state(), mute ? PlayerState::Stopped : PlayerState::Playing);
        EXPECT_TRUE(d.warnings().empty()) << d.dump();
    }
}

// Changing station frees the old stream: nothing of it (its end, a title
// change in flight) reaches the display afterwards.
TEST_F(Playback, StationChangeShowsNothingOfTheOldStream)
{
    auto logic = startedLogic();
    auto& d = logic->display;
    logic->playRequest().playStation("First=" + streamUrl());
    ASSERT_TRUE(runUntil([&] { return logic->idle() && d.bitRate() == "128 "; })) << d.dump();
    ASSERT_TRUE(icecast().setTitle(Mount, "Old - Station"));

    const std::size_t before = d.eventCount();
    logic->playRequest().playStation("Second=" + streamUrl());
    ASSERT_TRUE(runUntil([&] { return logic->idle() && d.title() == "Old - Station"; })) << d.dump();
    runFor(1500ms);
    const auto titles = d.titles(before);
    EXPECT_TRUE(inOrder(titles, {"", Loading, Connecting, IcecastStatus, Buffering}));
    EXPECT_EQ(std::count(titles.begin(), titles.end(), std::string(NotPlaying)), 0) << d.dump();
    EXPECT_EQ(d.station(), "Second");
    EXPECT_EQ(d.title(), "Old - Station");
}

// Closing while a stream plays releases it and leaves the display alone.
TEST_F(Playback, CloseWhilePlaying)
{
    auto logic = startedLogic();
    auto& d = logic->display;
    logic->playRequest().playStation("Radio=" + streamUrl());
    ASSERT_TRUE(runUntil([&] { return logic->idle() && d.bitRate() == "128 "; })) << d.dump();
    const std::size_t before = d.eventCount();
    logic->close();
    // The server sees the program go: nothing of the stream can reach it
    // after that, so a title set now must change nothing.
    ASSERT_TRUE(runUntil([&] { return icecast().listeners(Mount) == 0; }, 10s));
    ASSERT_TRUE(icecast().setTitle(Mount, "After - Close"));
    QCoreApplication::processEvents();
    EXPECT_EQ(d.eventCount(), before) << d.dump();
    EXPECT_EQ(logic->player().currentStream(), 0u);
}

} // namespace
} // namespace wavelark::test
