// URL streams through the engine: a plain HTTP server, Icecast fed by
// ffmpeg, a server that never answers, one that sends bytes that never
// decode, station changes, and chained Ogg.
#include "enginefixture.h"

#include "../net/faultserver.h"

#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;
using audio::Handle;

// Everything the download callback was given, in order.
struct DownloadLog {
    std::mutex mutex;
    std::vector<std::string> headers;
    std::string audio;
    bool audioBeforeHeaders = false;
    bool ended = false;
    bool callAfterEnd = false;

    audio::DownloadProc proc()
    {
        return [this](const char* buffer, std::uint32_t length, void*) {
            std::lock_guard lock(mutex);
            if (ended)
                callAfterEnd = true;
            if (!buffer) {
                ended = true;
            } else if (length == 0) {
                for (const char* p = buffer; *p; p += std::strlen(p) + 1)
                    headers.emplace_back(p);
            } else {
                if (headers.empty())
                    audioBeforeHeaders = true;
                audio.append(buffer, length);
            }
        };
    }
    bool hasEnded()
    {
        std::lock_guard lock(mutex);
        return ended;
    }
};

// Every metadata text the sync callback was given.
struct SyncLog {
    std::mutex mutex;
    std::vector<std::string> texts;

    audio::SyncProc proc()
    {
        return [this](Handle, Handle, const std::string& data, void*) {
            std::lock_guard lock(mutex);
            texts.push_back(data);
        };
    }
    bool received(const std::string& text)
    {
        std::lock_guard lock(mutex);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

// A port that accepts connections (the kernel completes them) and never
// answers.
class SilentListener {
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(m_fd, 16);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(m_fd); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/stream"; }

private:
    int m_fd = -1;
    int m_port = 0;
};

bool isGone(audio::AudioEngine& engine, Handle stream)
{
    return engine.channelGetLength(stream) == UINT64_MAX && engine.errorGetCode() == audio::ErrorHandle;
}

TEST_F(EngineTest, HttpDownloadGivesHeadersThenEveryByteThenTheEnd)
{
    TempDir dir;
    const auto song = testSong(440, 3);
    ASSERT_FALSE(song.empty());
    std::filesystem::copy_file(song, dir / "song.mp3");
    HttpFileServer http(dir.path());
    ASSERT_TRUE(http.ok());

    DownloadLog log;
    const Handle stream = m_engine.streamCreateUrl(http.url("song.mp3"), 0, audio::StreamStatus | audio::StreamAutoFree,
                                                   log.proc(), nullptr);
    ASSERT_NE(stream, 0u) << m_engine.errorGetCode();
    const auto tags = m_engine.streamGetTags(stream, audio::TagsIcy);
    ASSERT_TRUE(tags);
    ASSERT_FALSE(tags->empty());
    EXPECT_EQ(tags->front().rfind("HTTP/1.0 200", 0), 0u) << tags->front();
    ASSERT_TRUE(m_engine.channelPlay(stream, false));

    EXPECT_TRUE(waitUntil([&] { return log.hasEnded(); }, 20s));
    EXPECT_TRUE(waitUntil([&] { return isGone(m_engine, stream); }, 20s));
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.headers, *tags);
    EXPECT_FALSE(log.audioBeforeHeaders);
    EXPECT_FALSE(log.callAfterEnd);
    EXPECT_TRUE(log.audio == readFile(song)) << log.audio.size() << " bytes downloaded";
}

// Without sound the engine asks no sound server for anything and decodes
// nothing: bytes no decoder takes for audio (which a playing engine refuses)
// reach the download callback whole, the stream frees itself at their end,
// and what exists only to be decoded (a file) is not available.
TEST(EngineWithoutSound, ReadsUrlStreamsWithoutDecodingThem)
{
    const char* server = std::getenv("PULSE_SERVER");
    const std::string realServer = server ? server : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/wavelark-no-server", 1);
    {
        TempDir dir;
        std::string noise(256 * 1024, '\0');
        std::uint32_t x = 12345;
        for (char& c : noise) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        writeFile(dir / "noise.mp3", noise);
        HttpFileServer http(dir.path());
        ASSERT_TRUE(http.ok());

        audio::AudioEngine engine;
        ASSERT_TRUE(engine.init(-1, 44100, audio::InitNoSound)) << engine.errorGetCode();
        DownloadLog log;
        const Handle stream = engine.streamCreateUrl(http.url("noise.mp3"), 0,
                                                     audio::StreamStatus | audio::StreamAutoFree, log.proc(), nullptr);
        ASSERT_NE(stream, 0u) << engine.errorGetCode();
        ASSERT_TRUE(engine.channelPlay(stream, false));
        EXPECT_TRUE(waitUntil([&] { return log.hasEnded(); }, 20s));
        EXPECT_TRUE(waitUntil([&] { return isGone(engine, stream); }, 20s));
        {
            std::lock_guard lock(log.mutex);
            EXPECT_FALSE(log.headers.empty());
            EXPECT_TRUE(log.audio == noise) << log.audio.size() << " bytes downloaded";
        }
        EXPECT_EQ(engine.streamCreateFile(false, (dir / "noise.mp3").string(), 0, 0, 0), 0u);
        EXPECT_EQ(engine.errorGetCode(), audio::ErrorNotAvailable);
        EXPECT_TRUE(engine.free());
    }
    if (server)
        ::setenv("PULSE_SERVER", realServer.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
}

TEST_F(EngineTest, IcecastStreamIsHeardWithItsTitlesAndFreesItselfWhenDropped)
{
    IcecastServer icecast;
    ASSERT_TRUE(icecast.ok()) << icecast.log();
    ASSERT_TRUE(icecast.startSource("/radio.mp3", testSong(440, 20))) << icecast.log();

    DownloadLog log;
    SyncLog syncs;
    const Handle stream = m_engine.streamCreateUrl(icecast.url("/radio.mp3"), 0,
                                                   audio::StreamStatus | audio::StreamAutoFree, log.proc(), nullptr);
    ASSERT_NE(stream, 0u) << m_engine.errorGetCode();
    ASSERT_NE(m_engine.channelSetSync(stream, audio::SyncMeta, 0, syncs.proc(), nullptr), 0u);
    ASSERT_TRUE(m_engine.channelPlay(stream, false));
    EXPECT_TRUE(hearsTone(440));

    ASSERT_TRUE(icecast.setTitle("/radio.mp3", "Second Artist - Second Song"));
    const std::string expected = "StreamTitle='Second Artist - Second Song';";
    EXPECT_TRUE(waitUntil([&] { return syncs.received(expected); }, 20s));
    const auto meta = m_engine.streamGetTags(stream, audio::TagsMeta);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->front().rfind(expected, 0), 0u);

    // The source goes away: the server drops its listeners, the stream plays
    // out what it has and frees itself.
    icecast.stopSource("/radio.mp3");
    EXPECT_TRUE(waitUntil([&] { return log.hasEnded(); }, 30s));
    EXPECT_TRUE(waitUntil([&] { return isGone(m_engine, stream); }, 30s));
}

TEST_F(EngineTest, EveryStreamFormatIsHeard)
{
    TempDir dir;
    struct Case {
        const char* file;
        std::vector<std::string> codec;
    };
    const Case cases[] = {
        {"tone.aac", {"-c:a", "aac", "-b:a", "96k", "-f", "adts"}},
        {"tone.opus", {"-c:a", "libopus", "-b:a", "96k", "-f", "ogg"}},
        {"tone.ogg", {"-c:a", "libvorbis", "-b:a", "96k"}},
        {"tone.flac", {"-c:a", "flac"}},
        // MP3 at the output's rate, and the rates and channels of smaller
        // stations, which the decoder converts.
        {"tone.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
        {"tone-48k.mp3", {"-ar", "48000", "-c:a", "libmp3lame", "-b:a", "128k"}},
        {"tone-22k-mono.mp3", {"-ar", "22050", "-ac", "1", "-c:a", "libmp3lame", "-b:a", "32k"}},
        // A type the server does not name: the engine probes the bytes.
        {"tone.bin", {"-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{"ffmpeg",
                                      "-hide_banner",
                                      "-loglevel",
                                      "error",
                                      "-nostdin",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "sine=frequency=770:duration=8:sample_rate=44100",
                                      "-ac",
                                      "2"};
        argv.insert(argv.end(), c.codec.begin(), c.codec.end());
        argv.push_back((dir / c.file).string());
        ASSERT_EQ(runCommand(argv), 0) << c.file;
    }
    // A file as podcasts serve them: a large ID3v2 tag (cover art) first.
    std::string tag = "ID3";
    tag += std::string{'\x04', '\x00', '\x00'};
    const std::size_t tagSize = 1536 * 1024;
    for (int shift : {21, 14, 7, 0})
        tag += static_cast<char>((tagSize >> shift) & 0x7f);
    tag += std::string(tagSize, '\0');
    writeFile(dir / "tagged.mp3", tag + readFile(dir / "tone.mp3"));
    std::vector<std::string> files;
    for (const Case& c : cases)
        files.emplace_back(c.file);
    files.emplace_back("tagged.mp3");

    HttpFileServer http(dir.path());
    ASSERT_TRUE(http.ok());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const Handle stream =
            m_engine.streamCreateUrl(http.url(file), 0, audio::StreamStatus | audio::StreamAutoFree, nullptr, nullptr);
        ASSERT_NE(stream, 0u) << m_engine.errorGetCode();
        ASSERT_TRUE(m_engine.channelPlay(stream, false));
        EXPECT_TRUE(hearsTone(770));
        m_engine.streamFree(stream);
    }
}

// A station's start drops the decoder's leading silence; a stream that is
// nothing but silence, shorter than what is dropped or longer, still plays.
TEST_F(EngineTest, AStreamOfSilenceStillPlays)
{
    TempDir dir;
    for (const char* seconds : {"0.1", "3"}) {
        ASSERT_EQ(runCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                              "anullsrc=sample_rate=44100:channel_layout=stereo", "-t", seconds, "-c:a", "libmp3lame",
                              "-b:a", "128k", (dir / (std::string("silence-") + seconds + ".mp3")).string()}),
                  0);
    }
    HttpFileServer http(dir.path());
    ASSERT_TRUE(http.ok());
    for (const char* file : {"silence-0.1.mp3", "silence-3.mp3"}) {
        SCOPED_TRACE(file);
        const Handle stream = m_engine.streamCreateUrl(http.url(file), 0, audio::StreamStatus, nullptr, nullptr);
        ASSERT_NE(stream, 0u) << m_engine.errorGetCode();
        EXPECT_TRUE(m_engine.channelPlay(stream, false));
        m_engine.streamFree(stream);
    }
}

TEST_F(EngineTest, UrlsThatCannotBePlayed)
{
    TempDir dir;
    writeFile(dir / "page.html", "<html><body>a page, not a stream</body></html>\n");
    HttpFileServer http(dir.path());
    ASSERT_TRUE(http.ok());
    SilentListener silent;
    m_engine.setConfig(audio::ConfigNetTimeout, 1000);

    struct Case {
        std::string name;
        std::string url;
        int error;
    };
    const Case cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/", audio::ErrorFileOpen},
        {"not found", http.url("missing.mp3"), audio::ErrorFileOpen},
        {"html page", http.url("page.html"), audio::ErrorFileFormat},
        {"hls playlist", http.url("live.m3u8?token=1"), audio::ErrorFileFormat},
        {"no answer", silent.url(), audio::ErrorTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadLog log;
        EXPECT_EQ(m_engine.streamCreateUrl(c.url, 0, audio::StreamStatus | audio::StreamAutoFree, log.proc(), nullptr),
                  0u);
        EXPECT_EQ(m_engine.errorGetCode(), c.error);
    }
}

TEST_F(EngineTest, ContentThatNeverDecodesFailsWithTheFormatError)
{
    // Endless random bytes sent as audio: the open gives up after the probe
    // plus 1 MiB of them, or after 10 s of them when they come slowly,
    // whichever is first; it must not wait for the network time-out, the
    // end of the download, or for ever. Now and then the noise holds a
    // frame that decodes: that must not pass for audio either.
    FaultServer server;
    ASSERT_TRUE(server.ok());
    m_engine.setConfig(audio::ConfigNetTimeout, 60000);
    m_engine.setConfig(audio::ConfigNetBuffer, 5000);
    constexpr std::size_t Probe = 16384;
    constexpr std::size_t Ring = 5000 * 32;     // the network buffer for 5 s
    constexpr std::size_t InFlight = 64 * 1024; // one read of libcurl and the socket's
    struct Case {
        std::string name;
        std::string path;
        std::size_t mostDownloaded;
    };
    const Case cases[] = {
        {"fast", "/noise", Probe + 1024 * 1024 + Ring + InFlight},
        {"slow", "/noise?rate=24000", 12 * 24000 + InFlight},
        {"typed aac", "/noise?type=audio/aac", Probe + 1024 * 1024 + Ring + InFlight},
        {"untyped", "/noise?type=application/octet-stream", Probe + 1024 * 1024 + Ring + InFlight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadLog log;
        std::pair<Handle, int> result{1, 0};
        ASSERT_TRUE(finishesWithin(
            [&] {
                const Handle stream = m_engine.streamCreateUrl(
                    server.url(c.path), 0, audio::StreamStatus | audio::StreamAutoFree, log.proc(), nullptr);
                result = {stream, m_engine.errorGetCode()};
            },
            60s));
        EXPECT_EQ(result.first, 0u);
        EXPECT_EQ(result.second, audio::ErrorFileFormat);
        {
            std::lock_guard lock(log.mutex);
            EXPECT_FALSE(log.headers.empty());
            EXPECT_GT(log.audio.size(), 0u);
            EXPECT_LE(log.audio.size(), c.mostDownloaded);
        }
        // The player tries FFmpeg's own reader next: it gives up the same way.
        m_engine.setConfig(audio::ConfigNetTimeout, 5000);
        ASSERT_TRUE(finishesWithin(
            [&] {
                const Handle stream =
                    m_engine.fallbackStreamCreate(false, server.url(c.path), 0, 0, audio::StreamAutoFree);
                result = {stream, m_engine.errorGetCode()};
            },
            60s));
        EXPECT_EQ(result.first, 0u);
        EXPECT_EQ(result.second, audio::ErrorFileFormat);
        m_engine.setConfig(audio::ConfigNetTimeout, 60000);
    }
}

TEST_F(EngineTest, StationChangeSilencesTheOldStreamAndPlaysTheNew)
{
    IcecastServer icecast;
    ASSERT_TRUE(icecast.ok()) << icecast.log();
    ASSERT_TRUE(icecast.startSource("/a.mp3", testSong(440, 20))) << icecast.log();
    ASSERT_TRUE(icecast.startSource("/b.mp3", testSong(660, 20))) << icecast.log();

    DownloadLog oldLog;
    const Handle old = m_engine.streamCreateUrl(icecast.url("/a.mp3"), 0, audio::StreamStatus | audio::StreamAutoFree,
                                                oldLog.proc(), nullptr);
    ASSERT_NE(old, 0u) << m_engine.errorGetCode();
    ASSERT_TRUE(m_engine.channelPlay(old, false));
    EXPECT_TRUE(hearsTone(440));

    // The change as the tuner makes it: free the old one, open the new one.
    ASSERT_TRUE(m_engine.streamFree(old));
    std::size_t atFree = 0;
    {
        std::lock_guard lock(oldLog.mutex);
        atFree = oldLog.audio.size();
    }
    EXPECT_EQ(m_engine.channelGetLength(old), UINT64_MAX);
    EXPECT_EQ(m_engine.errorGetCode(), audio::ErrorHandle);
    const Handle next = m_engine.streamCreateUrl(icecast.url("/b.mp3"), 0, audio::StreamStatus | audio::StreamAutoFree,
                                                 nullptr, nullptr);
    ASSERT_NE(next, 0u) << m_engine.errorGetCode();
    EXPECT_NE(next, old);
    ASSERT_TRUE(m_engine.channelPlay(next, false));
    // Only the new station is heard: nothing of the old one plays on.
    EXPECT_TRUE(hearsTone(660));
    std::lock_guard lock(oldLog.mutex);
    EXPECT_EQ(oldLog.audio.size(), atFree) << "the freed stream's download callback ran on";
    EXPECT_FALSE(oldLog.ended) << "the freed stream reported an end";
}

TEST_F(EngineTest, FreeingAStreamReturnsWhateverItWaitsFor)
{
    // Each stream is blocked somewhere when it is freed; streamFree returns
    // at once all the same, and the engine's own release afterwards finds
    // every thread ended.
    IcecastServer icecast;
    ASSERT_TRUE(icecast.ok()) << icecast.log();
    ASSERT_TRUE(icecast.startSource("/radio.mp3", testSong(440, 20))) << icecast.log();
    // A station that sends a moment of audio, then next to nothing.
    TempDir dir;
    const int port = freeLoopbackPort();
    ChildProcess stalling({python3(), std::string(WAVELARK_TEST_TOOLS) + "/icysongs.py", std::to_string(port),
                           testSong(550, 4).string(), "--burst", "2048", "--speed", "0.001"},
                          {}, dir / "icysongs.log");
    ASSERT_TRUE(waitUntil([&] { return loopbackPortAccepts(port); }, 20s));
    const std::string stalled = "http://127.0.0.1:" + std::to_string(port) + "/stream";
    m_engine.setConfig(audio::ConfigNetTimeout, 60000);

    struct Case {
        std::string name;
        std::function<Handle()> open;
        bool play;
    };
    const Case cases[] = {
        // Reader and decoder wait for bytes that do not come.
        {"stalled server", [&] { return m_engine.streamCreateUrl(stalled, 0, 0, nullptr, nullptr); }, true},
        // The decoder waits for room in an output that does not play.
        {"paused", [&] { return m_engine.streamCreateUrl(icecast.url("/radio.mp3"), 0, 0, nullptr, nullptr); }, false},
        {"playing", [&] { return m_engine.streamCreateUrl(icecast.url("/radio.mp3"), 0, 0, nullptr, nullptr); }, true},
        // FFmpeg's own reader, on the network.
        {"fallback reader", [&] { return m_engine.fallbackStreamCreate(false, icecast.url("/radio.mp3"), 0, 0, 0); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Handle stream = c.open();
        ASSERT_NE(stream, 0u) << m_engine.errorGetCode();
        if (c.play) {
            ASSERT_TRUE(m_engine.channelPlay(stream, false));
        }
        EXPECT_TRUE(finishesWithin([&] { return m_engine.streamFree(stream); }, 5s));
        EXPECT_FALSE(m_engine.streamFree(stream)) << "freed twice";
    }
    EXPECT_TRUE(finishesWithin([&] { return m_engine.free(); }, 10s));
    ASSERT_TRUE(m_engine.init(-1, 44100, 0));
}

TEST_F(EngineTest, FreeingTheEngineAbortsAConnect)
{
    SilentListener silent;
    m_engine.setConfig(audio::ConfigNetTimeout, 60000);
    auto connect = std::async(std::launch::async, [&] {
        const Handle stream = m_engine.streamCreateUrl(silent.url(), 0, audio::StreamStatus, nullptr, nullptr);
        return std::make_pair(stream, m_engine.errorGetCode());
    });
    std::this_thread::sleep_for(500ms);
    // An unknown handle is all a connect has so far.
    EXPECT_FALSE(m_engine.streamFree(0x7fffffff));
    EXPECT_TRUE(finishesWithin([&] { return m_engine.free(); }, 10s));
    ASSERT_EQ(connect.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(connect.get().first, 0u);
    ASSERT_TRUE(m_engine.init(-1, 44100, 0));
}

TEST_F(EngineTest, ChainedOggPlaysOnAcrossTheSongChange)
{
    TempDir dir;
    const auto first = testSong(440, 4, "First", "Chain", IcecastServer::Format::Ogg);
    const auto second = testSong(440, 6, "Second", "Chain", IcecastServer::Format::Ogg);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    writeFile(dir / "chain.ogg", readFile(first) + readFile(second));
    HttpFileServer http(dir.path());
    ASSERT_TRUE(http.ok());

    SyncLog syncs;
    const Handle stream = m_engine.streamCreateUrl(http.url("chain.ogg"), 0,
                                                   audio::StreamStatus | audio::StreamAutoFree, nullptr, nullptr);
    ASSERT_NE(stream, 0u) << m_engine.errorGetCode();
    // Titles follow the download, which from a local file server may already
    // have passed the second song's start.
    const auto meta = m_engine.streamGetTags(stream, audio::TagsMeta);
    ASSERT_TRUE(meta);
    EXPECT_TRUE(meta->front() == "StreamTitle='Chain - First';" || meta->front() == "StreamTitle='Chain - Second';")
        << meta->front();
    ASSERT_NE(m_engine.channelSetSync(stream, audio::SyncMeta, 0, syncs.proc(), nullptr), 0u);
    ASSERT_TRUE(m_engine.channelPlay(stream, false));

    // The second title comes where the second song starts in the download:
    // through the sync, or before the sync was set, as the stream's tag.
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto tags = m_engine.streamGetTags(stream, audio::TagsMeta);
            return syncs.received("StreamTitle='Chain - Second';") ||
                   (tags && tags->front() == "StreamTitle='Chain - Second';");
        },
        5s));

    // Heard from about 1.5 s (the monitor's start-up) to 7 s: across the
    // change at 4 s, without a gap.
    const std::string heard = captureHeard(7.0);
    EXPECT_TRUE(heardTone(heard, 440));
    EXPECT_GT(heard.size(), 4u * 44100 * 4) << "too little captured to span the change";
    if (!SanitizedBuild) {
        EXPECT_LT(longestGapFrames(heard), 44100u / 20);
    }
}

TEST_F(EngineTest, FallbackReaderPlaysAnHttpAddress)
{
    TempDir dir;
    ASSERT_EQ(runCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                          "sine=frequency=550:duration=20:sample_rate=44100", "-ac", "2", "-c:a", "wmav2", "-b:a",
                          "128k", (dir / "tone.asf").string()}),
              0);
    HttpFileServer http(dir.path());
    ASSERT_TRUE(http.ok());
    const Handle stream = m_engine.fallbackStreamCreate(false, http.url("tone.asf"), 0, 0, audio::StreamAutoFree);
    ASSERT_NE(stream, 0u) << m_engine.errorGetCode();
    EXPECT_FALSE(m_engine.streamGetTags(stream, audio::TagsIcy));
    ASSERT_TRUE(m_engine.channelPlay(stream, false));
    EXPECT_TRUE(hearsTone(550));
    EXPECT_TRUE(finishesWithin([&] { return m_engine.streamFree(stream); }, 5s));
}

} // namespace
} // namespace wavelark::test
