// The URL reader against icyfault.py: exact audio and metadata positions
// whatever the read boundaries, status lines, redirects, failures, stalls,
// stop, back-pressure and https.
#include "faultserver.h"
#include "platform/audio/net/curlhandle.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <stop_token>
#include <thread>

using wavelark::audio::net::UrlReader;
using namespace wavelark::test;
using namespace std::chrono_literals;

namespace {

// Generous bound for anything that should be prompt: it only keeps a broken
// reader from hanging the test run.
constexpr auto Hang = 20s;

class UrlReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new FaultServer(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_server->ok()) << "icyfault.py did not start"; }

    static UrlReader::Options options(std::chrono::milliseconds timeout = 5000ms)
    {
        UrlReader::Options o;
        o.timeout = timeout;
        return o;
    }

    static FaultServer* s_server;
};

FaultServer* UrlReaderTest::s_server = nullptr;

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST_F(UrlReaderTest, DeliversExactAudioAndMetadataPositionsWhateverTheReads)
{
    struct Case {
        const char* name;
        std::size_t metaInterval;
        std::size_t audioBytes;
        std::string query; // added to /stream?metaint=..&audio=..
        std::string statusLine;
    };
    const std::vector<Case> cases = {
        {"one-byte writes", 100, 1500, "&write=1", "HTTP/1.0 200 OK"},
        {"three-byte writes, paced", 40, 400, "&write=3&delay=0.0005", "HTTP/1.0 200 OK"},
        {"large writes", 16000, 300000, "", "HTTP/1.0 200 OK"},
        {"ICY 200 OK status line", 500, 6000, "&status=ICY%20200%20OK&write=333", "ICY 200 OK"},
        {"chunked HTTP/1.1, odd chunk sizes", 50, 2000, "&chunked=1&write=7", "HTTP/1.1 200 OK"},
        {"chunked HTTP/1.1, one-byte chunks", 30, 300, "&chunked=1&write=1", "HTTP/1.1 200 OK"},
        {"no metadata", 0, 50000, "&write=4096", "HTTP/1.0 200 OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExpectedStream expected = expectedStream(c.metaInterval, c.audioBytes);
        ASSERT_EQ(expected.audio.size(), c.audioBytes);

        CallbackRecorder rec;
        auto [reader, error] = UrlReader::open(s_server->url("/stream?metaint=" + std::to_string(c.metaInterval) +
                                                             "&audio=" + std::to_string(c.audioBytes) + c.query),
                                               options(), rec.callbacks());
        ASSERT_EQ(error, 0);
        ASSERT_TRUE(reader);
        ASSERT_FALSE(reader->headers().empty());
        EXPECT_EQ(reader->headers().front(), c.statusLine);
        EXPECT_TRUE(contains(reader->headers(), "icy-br:128"));
        EXPECT_EQ(reader->contentType(), "audio/mpeg");
        EXPECT_EQ(reader->metaInterval(), c.metaInterval);

        const std::string read = drain(*reader);
        ASSERT_TRUE(rec.waitEnd());
        EXPECT_TRUE(reader->ended());

        std::lock_guard lock(rec.mutex);
        EXPECT_EQ(rec.headers, reader->headers());
        EXPECT_EQ(rec.headerCalls, 1);
        EXPECT_EQ(rec.endCalls, 1);
        EXPECT_FALSE(rec.outOfOrder);
        EXPECT_EQ(rec.threads.size(), 1u);
        EXPECT_NE(*rec.threads.begin(), std::this_thread::get_id());
        EXPECT_TRUE(rec.audio == expected.audio) << "onAudio bytes differ";
        EXPECT_TRUE(read == expected.audio) << "read() bytes differ";
        EXPECT_EQ(rec.metas, expected.metas);
        EXPECT_EQ(reader->lastMeta(), expected.metas.empty() ? "" : expected.metas.back().second);
    }
}

TEST_F(UrlReaderTest, SendsIcyMetadataRequestAndAgent)
{
    CallbackRecorder rec;
    auto [reader, error] = UrlReader::open(s_server->url("/echo"), options(), rec.callbacks());
    ASSERT_EQ(error, 0);
    const std::string request = drain(*reader);
    EXPECT_NE(request.find("\r\nIcy-MetaData: 1"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nUser-Agent: Wavelark\r\n"), std::string::npos) << request;
}

TEST_F(UrlReaderTest, FollowsFiveRedirectsAndKeepsOnlyTheFinalHeaders)
{
    CallbackRecorder rec;
    auto [reader, error] =
        UrlReader::open(s_server->url("/redirect/5/stream?metaint=100&audio=1000"), options(), rec.callbacks());
    ASSERT_EQ(error, 0);
    EXPECT_EQ(reader->headers().front(), "HTTP/1.0 200 OK");
    for (const std::string& line : reader->headers())
        EXPECT_EQ(line.find("X-Hop"), std::string::npos) << line;
    EXPECT_EQ(drain(*reader), expectedStream(100, 1000).audio);

    auto tooMany = UrlReader::open(s_server->url("/redirect/6/stream"), options(), CallbackRecorder().callbacks());
    EXPECT_EQ(tooMany.error, 2);
    EXPECT_FALSE(tooMany.reader);
}

TEST_F(UrlReaderTest, OpenFailuresGiveTheEngineCodes)
{
    struct Case {
        const char* name;
        std::string url;
        int error;
    };
    const std::vector<Case> cases = {
        {"refused port", "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/", 2},
        {"unresolvable host", "http://no-such-host.invalid/stream", 2},
        {"HTTP 404", s_server->url("/code/404"), 2},
        {"HTTP 500", s_server->url("/code/500"), 2},
        {"a web page, not audio", s_server->url("/stream?type=text/html&audio=100"), 41},
        {"a web page with a charset", s_server->url("/stream?type=Text/HTML;%20charset=utf-8&audio=100"), 41},
        {"not an HTTP answer", s_server->url("/garbage"), 2},
        {"ICY with another status", s_server->url("/stream?status=ICY%20401%20Service%20Unavailable"), 2},
        {"not an http address", "mms://127.0.0.1/stream", 2},
        {"server that never answers", s_server->url("/silent"), 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackRecorder rec;
        const auto start = std::chrono::steady_clock::now();
        auto [reader, error] = UrlReader::open(c.url, options(1000ms), rec.callbacks());
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(reader);
        EXPECT_LT(std::chrono::steady_clock::now() - start, Hang);
        std::lock_guard lock(rec.mutex);
        EXPECT_EQ(rec.headerCalls + rec.endCalls + rec.audioBytes + rec.metas.size(), 0u) << "callback after failure";
    }
}

TEST_F(UrlReaderTest, DroppedConnectionEndsTheStreamWithWhatArrived)
{
    // Drops inside audio, inside a 4080-byte block and right after a length byte.
    for (std::size_t drop : {777u, 2 * 100 + 1 + 17 + 100 + 1 + 100 + 1 + 2000u, 101u}) {
        SCOPED_TRACE(drop);
        CallbackRecorder rec;
        auto [reader, error] = UrlReader::open(
            s_server->url("/stream?metaint=100&audio=100000&drop=" + std::to_string(drop)), options(), rec.callbacks());
        ASSERT_EQ(error, 0);
        const std::string read = drain(*reader);
        ASSERT_TRUE(rec.waitEnd());
        EXPECT_TRUE(reader->ended());
        const std::string full = expectedStream(100, 100000).audio;
        EXPECT_LT(read.size(), full.size());
        EXPECT_TRUE(full.starts_with(read));
        std::lock_guard lock(rec.mutex);
        EXPECT_EQ(rec.audio, read);
        EXPECT_EQ(rec.endCalls, 1);
    }
}

TEST_F(UrlReaderTest, StopWhileConnectingAbandonsTheOpen)
{
    // A long time-out: only the cancel can end this open early.
    std::stop_source cancel;
    auto pending = std::async(std::launch::async, [&] {
        return UrlReader::open(s_server->url("/silent"), options(60s), CallbackRecorder().callbacks(),
                               cancel.get_token());
    });
    EXPECT_EQ(pending.wait_for(300ms), std::future_status::timeout);
    cancel.request_stop();
    ASSERT_EQ(pending.wait_for(Hang), std::future_status::ready);
    const auto result = pending.get();
    EXPECT_EQ(result.error, 2);
    EXPECT_FALSE(result.reader);
}

TEST_F(UrlReaderTest, StopWhileStalledWakesReaderAndDecoder)
{
    // The server sends its headers (and maybe a little), then nothing.
    for (const char* query : {"/stream?metaint=100&stall=0", "/stream?metaint=100&stall=150"}) {
        SCOPED_TRACE(query);
        CallbackRecorder rec;
        auto [reader, error] = UrlReader::open(s_server->url(query), options(60s), rec.callbacks());
        ASSERT_EQ(error, 0);
        auto decoder = std::async(std::launch::async, [&r = *reader] { return drain(r); });
        EXPECT_EQ(decoder.wait_for(300ms), std::future_status::timeout);
        EXPECT_FALSE(reader->waitBuffered(1000, 100ms));

        auto stopping = std::async(std::launch::async, [&r = *reader] { r.stop(); });
        ASSERT_EQ(stopping.wait_for(Hang), std::future_status::ready);
        ASSERT_EQ(decoder.wait_for(Hang), std::future_status::ready);
        decoder.get();
        // stop() has waited for the reader thread: onEnd has run, once.
        std::lock_guard lock(rec.mutex);
        EXPECT_EQ(rec.endCalls, 1);
        char c;
        EXPECT_EQ(reader->read(&c, 1), 0u);
    }
}

TEST_F(UrlReaderTest, ReadsWithADeadlineAndAStopThatDoesNotWait)
{
    // 150 body bytes: 100 audio, the 33-byte block of "Song 0", 17 audio;
    // then nothing.
    CallbackRecorder rec;
    auto [reader, error] =
        UrlReader::open(s_server->url("/stream?metaint=100&stall=150"), options(60s), rec.callbacks());
    ASSERT_EQ(error, 0);
    const UrlReader::ConnectTimes times = reader->connectTimes();
    EXPECT_NE(times.started, std::chrono::steady_clock::time_point());
    EXPECT_LE(times.nameResolved, times.connected);
    EXPECT_LE(times.connected, times.firstByte);
    EXPECT_GT(times.firstByte.count(), 0);

    // A read with a deadline gives what came, then nothing once the
    // deadline passes; the stream is still open.
    std::string got;
    char buffer[1000];
    while (got.size() < 117) {
        const std::size_t n = reader->read(buffer, sizeof buffer, std::chrono::steady_clock::now() + Hang);
        ASSERT_GT(n, 0u);
        got.append(buffer, n);
    }
    EXPECT_EQ(got, expectedStream(100, 117).audio);
    EXPECT_EQ(reader->read(buffer, sizeof buffer, std::chrono::steady_clock::now() + 100ms), 0u);
    EXPECT_FALSE(reader->ended());

    // requestStop() wakes a read that waits without a deadline and returns
    // without waiting for the reader thread; stop() then joins it.
    auto blocked = std::async(std::launch::async, [&r = *reader] {
        char c;
        return r.read(&c, 1);
    });
    EXPECT_EQ(blocked.wait_for(100ms), std::future_status::timeout);
    reader->requestStop();
    ASSERT_EQ(blocked.wait_for(Hang), std::future_status::ready);
    EXPECT_EQ(blocked.get(), 0u);
    reader->stop();
    std::lock_guard lock(rec.mutex);
    EXPECT_EQ(rec.endCalls, 1);
}

TEST_F(UrlReaderTest, StalledServerEndsTheDownloadAfterTheTimeout)
{
    CallbackRecorder rec;
    auto [reader, error] =
        UrlReader::open(s_server->url("/stream?metaint=100&stall=150"), options(500ms), rec.callbacks());
    ASSERT_EQ(error, 0);
    EXPECT_TRUE(rec.waitEnd(Hang));
    // 150 body bytes: 100 audio, the 33-byte block of "Song 0", 17 audio.
    EXPECT_EQ(drain(*reader), expectedStream(100, 117).audio);
    std::lock_guard lock(rec.mutex);
    EXPECT_EQ(rec.metas, (std::vector<std::pair<std::size_t, std::string>>{{100, "StreamTitle='Song 0';"}}));
}

// A server that sends a byte now and then is never silent, but below the
// least rate (125 bytes a second over the time-out) it is as good as
// stalled: the download ends with what came. A slow stream above that rate
// plays on.
TEST_F(UrlReaderTest, TrickleEndsTheDownloadLikeAStall)
{
    struct Case {
        const char* name;
        const char* path;
        std::chrono::milliseconds timeout;
        bool ends;
    } cases[] = {
        {"ten bytes a second", "/stream?audio=-1&write=1&delay=0.1", 500ms, true},
        {"a hundred bytes a second", "/stream?audio=-1&write=10&delay=0.1", 1000ms, true},
        {"four hundred bytes a second", "/stream?audio=-1&write=40&delay=0.1", 500ms, false},
    };
    // Enough for several windows of the slow case that goes on.
    constexpr std::size_t BytesToRead = 1600;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UrlReader::Options o = options(c.timeout);
        o.bufferBytes = 64 * 1024;
        CallbackRecorder rec;
        rec.keepAudio = false;
        auto [reader, error] = UrlReader::open(s_server->url(c.path), o, rec.callbacks());
        ASSERT_EQ(error, 0);
        if (c.ends) {
            EXPECT_TRUE(rec.waitEnd(Hang));
            const std::string got = drain(*reader);
            EXPECT_TRUE(got == expectedStream(0, got.size()).audio);
            continue;
        }
        const std::string got = drain(*reader, BytesToRead);
        EXPECT_EQ(got.size(), BytesToRead);
        EXPECT_FALSE(reader->ended());
        reader->stop();
        EXPECT_TRUE(got == expectedStream(0, got.size()).audio);
    }
}

TEST_F(UrlReaderTest, SlowDecoderHoldsTheDownloadBack)
{
    constexpr std::size_t Capacity = 64 * 1024;
    // libcurl hands at most this much to one write call, and onAudio sees a
    // run before it enters the buffer.
    constexpr std::size_t MaxWrite = CURL_MAX_WRITE_SIZE;
    UrlReader::Options o = options();
    o.bufferBytes = Capacity;

    CallbackRecorder rec;
    std::atomic<std::size_t> consumed{0};
    std::atomic<std::size_t> worstAhead{0};
    auto callbacks = rec.callbacks();
    auto recordAudio = callbacks.onAudio;
    callbacks.onAudio = [&](const char* data, std::size_t n) {
        recordAudio(data, n);
        std::lock_guard lock(rec.mutex);
        const std::size_t ahead = rec.audioBytes - consumed.load();
        if (ahead > worstAhead)
            worstAhead = ahead;
    };
    auto [reader, error] = UrlReader::open(s_server->url("/stream?metaint=16000&audio=-1"), o, std::move(callbacks));
    ASSERT_EQ(error, 0);

    // Nobody reads: the download must come to rest with a full buffer.
    std::size_t last = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            std::this_thread::sleep_for(200ms);
            std::lock_guard lock(rec.mutex);
            const bool resting = rec.audioBytes == last && last > 0;
            last = rec.audioBytes;
            return resting;
        },
        Hang));
    EXPECT_TRUE(reader->waitBuffered(Capacity, 1s));
    EXPECT_LE(last, Capacity + MaxWrite);

    // Reading lets it go on, in order, with the metadata where it belongs.
    std::string read;
    char buf[1000];
    while (read.size() < 1'000'000) {
        const std::size_t n = reader->read(buf, sizeof buf);
        ASSERT_GT(n, 0u);
        read.append(buf, n);
        consumed += n;
    }
    reader->stop();
    // `consumed` is counted just after read() returns, so one read may be
    // in flight too.
    EXPECT_LE(worstAhead.load(), Capacity + MaxWrite + sizeof buf);
    const ExpectedStream expected = expectedStream(16000, read.size());
    EXPECT_TRUE(read == expected.audio);
    std::lock_guard lock(rec.mutex);
    EXPECT_TRUE(rec.audio.starts_with(read));
    for (std::size_t i = 0; i < expected.metas.size() && i < rec.metas.size(); ++i)
        EXPECT_EQ(rec.metas[i], expected.metas[i]);
    EXPECT_EQ(rec.endCalls, 1);
}

// A stream nobody plays: without a buffer to fill, a download far larger
// than any buffer runs to its end through the callbacks alone, with nobody
// reading, and read() has nothing but the end.
TEST_F(UrlReaderTest, ReaderThatKeepsNoAudioIsNeverHeldBack)
{
    constexpr std::size_t AudioBytes = 1'000'000;
    UrlReader::Options o = options();
    o.bufferBytes = 64 * 1024;
    o.keepAudio = false;
    CallbackRecorder rec;
    auto [reader, error] =
        UrlReader::open(s_server->url("/stream?metaint=16000&audio=" + std::to_string(AudioBytes)), o, rec.callbacks());
    ASSERT_EQ(error, 0);
    ASSERT_TRUE(rec.waitEnd());
    char buf[1000];
    EXPECT_EQ(reader->read(buf, sizeof buf), 0u);
    EXPECT_TRUE(reader->ended());
    const ExpectedStream expected = expectedStream(16000, AudioBytes);
    std::lock_guard lock(rec.mutex);
    EXPECT_TRUE(rec.audio == expected.audio) << "onAudio bytes differ";
    EXPECT_EQ(rec.metas, expected.metas);
    EXPECT_EQ(rec.endCalls, 1);
}

TEST_F(UrlReaderTest, ReaderFreedFromItsOwnEndCallback)
{
    // The engine frees a stream that ended from the end notice itself.
    std::promise<void> handedOver;
    std::shared_future<void> ready = handedOver.get_future().share();
    std::unique_ptr<UrlReader> holder;
    std::promise<void> freed;
    UrlReader::Callbacks callbacks;
    callbacks.onEnd = [&] {
        ready.wait_for(Hang);
        holder.reset();
        freed.set_value();
    };
    auto [reader, error] =
        UrlReader::open(s_server->url("/stream?metaint=100&audio=5000"), options(), std::move(callbacks));
    ASSERT_EQ(error, 0);
    holder = std::move(reader);
    handedOver.set_value();
    // Nobody reads, but the buffer holds the whole stream, so it ends.
    EXPECT_EQ(freed.get_future().wait_for(Hang), std::future_status::ready);
}

TEST(UrlReaderHttps, VerifiesTheServerAndReadsTheStream)
{
    TempDir dir;
    const auto cert = dir / "cert.pem";
    const auto key = dir / "key.pem";
    ASSERT_EQ(
        runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out",
                    cert.string(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}),
        0);
    FaultServer server({"--tls", cert.string(), key.string()});
    ASSERT_TRUE(server.ok());
    const std::string url = server.url("/stream?metaint=1000&audio=20000&write=777", "https");

    UrlReader::Options trusting;
    trusting.caFile = cert.string();
    CallbackRecorder rec;
    auto [reader, error] = UrlReader::open(url, trusting, rec.callbacks());
    ASSERT_EQ(error, 0);
    const ExpectedStream expected = expectedStream(1000, 20000);
    EXPECT_TRUE(drain(*reader) == expected.audio);
    ASSERT_TRUE(rec.waitEnd());
    std::lock_guard lock(rec.mutex);
    EXPECT_EQ(rec.metas, expected.metas);

    // The same server is refused when nothing vouches for its certificate.
    EXPECT_EQ(UrlReader::open(url, {}, CallbackRecorder().callbacks()).error, 2);
}

TEST(ReaderThreads, EachBodyRunsOnAThreadOfItsOwnThatIsJoinedOrDetachedAsUsual)
{
    // The first thread is the one initCurlOnce() started ahead (unless an
    // earlier test in this process took it), the rest are new: all behave as
    // threads of their own.
    ASSERT_TRUE(wavelark::audio::net::initCurlOnce());
    auto held = std::make_shared<int>(0);
    std::mutex mutex;
    std::set<std::thread::id> ran;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.push_back(wavelark::audio::net::startReaderThread([&, held] {
            std::lock_guard lock(mutex);
            ran.insert(std::this_thread::get_id());
        }));
    }
    for (std::thread& thread : threads) {
        ASSERT_TRUE(thread.joinable());
        EXPECT_NE(thread.get_id(), std::this_thread::get_id());
        thread.join();
    }
    EXPECT_EQ(ran.size(), 3u);
    // A body and what it holds are gone once its thread has been joined.
    EXPECT_EQ(held.use_count(), 1);

    // A detached thread runs its body to the end by itself.
    std::promise<void> done;
    wavelark::audio::net::startReaderThread([&done] { done.set_value(); }).detach();
    EXPECT_EQ(done.get_future().wait_for(Hang), std::future_status::ready);
}
