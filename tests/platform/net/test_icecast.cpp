// The URL reader against a real Icecast fed by ffmpeg: the headers, titles
// set through the admin interface arriving in order, and audio free of any
// metadata byte (it still parses as back-to-back MP3 frames).
#include "faultserver.h"

#include <gtest/gtest.h>

#include <future>

using wavelark::audio::net::UrlReader;
using namespace wavelark::test;
using namespace std::chrono_literals;

namespace {

constexpr auto Patience = 30s;

// Length of the MPEG-1 Layer III frame whose header starts at `p`, 0 when
// there is no valid header there.
std::size_t mp3FrameLength(const unsigned char* p)
{
    static const int bitrates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int rates[4] = {44100, 48000, 32000, 0};
    if (p[0] != 0xFF || (p[1] & 0xFE) != 0xFA) // sync, MPEG-1, Layer III
        return 0;
    const int bitrate = bitrates[p[2] >> 4];
    const int rate = rates[(p[2] >> 2) & 3];
    if (bitrate == 0 || rate == 0)
        return 0;
    return static_cast<std::size_t>(144 * bitrate * 1000 / rate + ((p[2] >> 1) & 1));
}

// Counts consecutive MP3 frames in `audio` from the first place where two
// frames follow each other; false when a frame is broken before the end.
bool allFrames(const std::string& audio, std::size_t* frames)
{
    const auto* p = reinterpret_cast<const unsigned char*>(audio.data());
    std::size_t at = 0;
    for (; at + 4 < audio.size(); ++at) {
        const std::size_t n = mp3FrameLength(p + at);
        if (n && at + n + 4 < audio.size() && mp3FrameLength(p + at + n))
            break;
    }
    *frames = 0;
    while (at + 4 <= audio.size()) {
        const std::size_t n = mp3FrameLength(p + at);
        if (n == 0)
            return false;
        at += n;
        ++*frames;
    }
    return true;
}

class IcecastReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_icecast = new IcecastServer();
        if (!s_icecast->ok())
            return;
        const auto mp3 = testSong(440, 20, "Tone A", "Wavelark Test");
        const auto ogg = testSong(660, 20, "Tone B", "Wavelark Test", IcecastServer::Format::Ogg);
        s_started = !mp3.empty() && !ogg.empty() && s_icecast->startSource("/radio.mp3", mp3) &&
                    s_icecast->startSource("/radio.ogg", ogg, IcecastServer::Format::Ogg);
    }
    static void TearDownTestSuite()
    {
        delete s_icecast;
        s_icecast = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_icecast->ok()) << s_icecast->log();
        ASSERT_TRUE(s_started) << s_icecast->log();
    }

    static IcecastServer* s_icecast;
    static bool s_started;
};

IcecastServer* IcecastReaderTest::s_icecast = nullptr;
bool IcecastReaderTest::s_started = false;

} // namespace

TEST_F(IcecastReaderTest, Mp3MountGivesHeadersTitlesInOrderAndCleanAudio)
{
    CallbackRecorder rec;
    auto [reader, error] = UrlReader::open(s_icecast->url("/radio.mp3"), {}, rec.callbacks());
    ASSERT_EQ(error, 0);
    const auto& headers = reader->headers();
    ASSERT_FALSE(headers.empty());
    EXPECT_EQ(headers.front(), "HTTP/1.0 200 OK");
    EXPECT_NE(std::find(headers.begin(), headers.end(), "icy-br:128"), headers.end());
    EXPECT_NE(std::find_if(headers.begin(), headers.end(),
                           [](const std::string& h) { return h.starts_with("icy-metaint:"); }),
              headers.end());
    EXPECT_GT(reader->metaInterval(), 0u);
    EXPECT_EQ(reader->contentType(), "audio/mpeg");

    // A decoder stand-in keeps the buffer moving.
    auto decoder = std::async(std::launch::async, [&r = *reader] { return drain(r); });

    const std::vector<std::string> titles = {"First - Song", "O'Brien & Sons - Rock 'n' Roll; Part 2",
                                             "Caf\xc3\xa9 - Third"};
    // Icecast sends the title current at the start of its burst first,
    // whatever it is, then each change.
    std::vector<std::string> expected = {"", "StreamTitle='First - Song';",
                                         "StreamTitle='O'Brien & Sons - Rock 'n' Roll; Part 2';",
                                         "StreamTitle='Caf\xe9 - Third';"}; // Icecast sends Latin-1
    ASSERT_TRUE(rec.waitFor([&] { return !rec.metas.empty(); }, Patience));
    {
        std::lock_guard lock(rec.mutex);
        expected[0] = rec.metas.front().second;
        EXPECT_TRUE(expected[0].starts_with("StreamTitle='")) << expected[0];
    }
    for (std::size_t i = 0; i < titles.size(); ++i) {
        ASSERT_TRUE(s_icecast->setTitle("/radio.mp3", titles[i]));
        ASSERT_TRUE(rec.waitFor(
            [&] {
                return std::any_of(rec.metas.begin(), rec.metas.end(),
                                   [&](const auto& m) { return m.second == expected[i + 1]; });
            },
            Patience))
            << titles[i];
    }
    reader->stop();
    decoder.get();

    std::lock_guard lock(rec.mutex);
    std::vector<std::string> got;
    for (const auto& m : rec.metas)
        if (got.empty() || got.back() != m.second)
            got.push_back(m.second);
    EXPECT_EQ(got, expected);
    // Each title block sits at a multiple of the interval in the audio.
    for (const auto& m : rec.metas)
        EXPECT_EQ(m.first % reader->metaInterval(), 0u);
    std::size_t frames = 0;
    EXPECT_TRUE(allFrames(rec.audio, &frames)) << "a metadata byte in the audio?";
    EXPECT_GT(frames, 100u);
    EXPECT_EQ(rec.endCalls, 1);
}

TEST_F(IcecastReaderTest, OggMountDeliversOggPages)
{
    CallbackRecorder rec;
    auto [reader, error] = UrlReader::open(s_icecast->url("/radio.ogg"), {}, rec.callbacks());
    ASSERT_EQ(error, 0);
    EXPECT_EQ(reader->contentType(), "application/ogg");
    char head[4];
    std::size_t got = 0;
    while (got < sizeof head) {
        const std::size_t n = reader->read(head + got, sizeof head - got);
        ASSERT_GT(n, 0u);
        got += n;
    }
    EXPECT_EQ(std::string(head, 4), "OggS");
    ASSERT_TRUE(reader->waitBuffered(8 * 1024, Patience));
    reader->stop();
    std::lock_guard lock(rec.mutex);
    std::size_t pages = 0;
    for (std::size_t at = rec.audio.find("OggS"); at != std::string::npos; at = rec.audio.find("OggS", at + 4))
        ++pages;
    EXPECT_GT(pages, 3u);
}
