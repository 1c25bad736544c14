// An unattended run against a real Icecast station whose source changes its
// title while the program records: the songs are saved by title, and
// nothing is lost at the cut — the two files together are one unbroken run
// of MP3 frames.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <sstream>
#include <thread>

#include "app/appfixture.h"
#include "support/icecastserver.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;

// Length of the MPEG-1 Layer III frame whose header starts at `p`, or 0
// when no such header starts there.
std::size_t mp3FrameLength(const std::string& data, std::size_t p)
{
    if (p + 4 > data.size())
        return 0;
    const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(data[p + i]); };
    if (b(0) != 0xFF || (b(1) & 0xFE) != 0xFA)
        return 0;
    static const int kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int rates[4] = {44100, 48000, 32000, 0};
    const int bitrate = kbps[b(2) >> 4];
    const int rate = rates[(b(2) >> 2) & 3];
    if (bitrate == 0 || rate == 0)
        return 0;
    return static_cast<std::size_t>(144 * bitrate * 1000 / rate + ((b(2) >> 1) & 1));
}

// Walks frames from the first place where three follow each other; returns
// how many bytes after that place are not covered by whole frames (only a
// last, unfinished frame may remain).
std::size_t bytesOutsideFrames(const std::string& data, std::size_t* frames)
{
    std::size_t start = 0;
    for (; start < data.size(); ++start) {
        const std::size_t a = mp3FrameLength(data, start);
        const std::size_t b = a ? mp3FrameLength(data, start + a) : 0;
        if (a && b && mp3FrameLength(data, start + a + b))
            break;
    }
    std::size_t p = start;
    *frames = 0;
    while (std::size_t len = mp3FrameLength(data, p)) {
        if (p + len > data.size())
            break;
        p += len;
        ++*frames;
    }
    return data.size() - p;
}

TEST(Icecast, CountedRunSavesEachTitleWithNothingLostAtTheCut)
{
    IcecastServer icecast;
    ASSERT_TRUE(icecast.ok()) << icecast.log();
    const auto song = testSong(440, 30, "Tone", "Band");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(icecast.startSource("/live.mp3", song)) << icecast.log();
    ASSERT_TRUE(icecast.setTitle("/live.mp3", "Band - Zero"));

    AppHome home({{"Meta", "1"}}, {icecast.url("/live.mp3")});
    ChildProcess app = startApp(home, {"-s1", "-r1", "-n2", "-e1"});
    // Once it plays the first title (it is written to the history), change
    // the title every few seconds until the run has saved its two songs and
    // closed.
    ASSERT_TRUE(
        waitUntil([&] { return readFile(home.path() / "history.txt").find("Band - Zero") != std::string::npos; }, 30s))
        << home.log();
    int exitCode = -1;
    for (const char* title : {"Band - One", "Band - Two", "Band - Three", "Band - Four"}) {
        icecast.setTitle("/live.mp3", title);
        exitCode = app.wait(4s);
        if (exitCode != -1)
            break;
    }
    if (exitCode == -1)
        exitCode = app.wait(RunTimeout);
    ASSERT_EQ(exitCode, 0) << home.log();

    const auto files = home.saved();
    ASSERT_EQ(files.size(), 2u) << home.log();
    std::string together;
    int startingWithAFrame = 0;
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.rfind("Band - ", 0), 0u);
        ASSERT_GT(content.size(), 128u + 16000u) << "a few seconds of sound";
        const std::string title = name.substr(7, name.size() - 7 - 4);
        EXPECT_EQ(content.substr(content.size() - 128), id3v1(title, "Band"));
        const std::string audio = content.substr(0, content.size() - 128);
        // The title's block sits anywhere in a frame; the frame goes whole
        // to the song before it.
        std::size_t frames = 0;
        EXPECT_EQ(bytesOutsideFrames(audio, &frames), 0u) << "each song ends with a whole frame";
        startingWithAFrame += mp3FrameLength(audio, 0) > 0 ? 1 : 0;
        together += audio;
    }
    // The first song begins where the station's burst did, anywhere in a
    // frame; the song after a cut begins with a whole one.
    EXPECT_GE(startingWithAFrame, 1);
    // The files sort in recording order ("One" < "Two", "Zero" < ... is
    // not guaranteed), so check both orders and accept the one that holds.
    std::size_t frames = 0;
    std::size_t outside = bytesOutsideFrames(together, &frames);
    if (outside > 1441) {
        std::string swapped;
        for (auto it = files.rbegin(); it != files.rend(); ++it)
            swapped += it->second.substr(0, it->second.size() - 128);
        outside = bytesOutsideFrames(swapped, &frames);
    }
    EXPECT_LE(outside, 1441u) << "only an unfinished last frame may be left over";
    EXPECT_GT(frames, 100u);
}

// The audio frames of an MP3 file as a source client sends them in a loop:
// without its ID3v2 tag and without lame's info frame (a frame that holds
// no sound, which the source's demuxer takes for a header).
std::string loopedFrames(const std::string& file)
{
    std::string data = file;
    if (data.size() >= 10 && data.compare(0, 3, "ID3") == 0) {
        std::size_t size = 0;
        for (int i = 6; i < 10; ++i)
            size = (size << 7) | (static_cast<std::uint8_t>(data[static_cast<std::size_t>(i)]) & 0x7F);
        data.erase(0, 10 + size);
    }
    const std::size_t first = mp3FrameLength(data, 0);
    if (first > 0 && (data.find("Info", 0) < first || data.find("Xing", 0) < first))
        data.erase(0, first);
    return data;
}

// A listener's connection to a real Icecast station breaks in mid-song and
// comes back: Icecast sends the new connection its burst of the last
// seconds, which repeats what was recorded before the break. The recording
// holds every broadcast byte once (one unbroken stretch of the station's
// frames), and history.txt names the gap. The program notices the break
// only once it has played what it had buffered (some seconds), so the
// station's burst is made long enough (16 s) to reach back past it.
TEST(Icecast, TheBurstAfterABreakIsRecordedOnce)
{
    IcecastServer icecast(16 * 16000);
    ASSERT_TRUE(icecast.ok()) << icecast.log();
    const auto song = testSong(523, 60, "Long", "Band");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(icecast.startSource("/live.mp3", song)) << icecast.log();

    TempDir dir;
    const int port = freeLoopbackPort();
    const fs::path state = dir / "state";
    ChildProcess relay({"python3", std::string(WAVELARK_TEST_TOOLS) + "/dropproxy.py", std::to_string(port),
                        std::to_string(icecast.port()), "--drop-after", "240000", "--away", "0.5", "--state",
                        state.string()},
                       {}, dir / "relay.log");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(state); }, 20s)) << readFile(dir / "relay.log");

    AppHome home({{"Meta", "0"}, {"Music File", "take"}, {"Reconnect", "30"}},
                 {"http://127.0.0.1:" + std::to_string(port) + "/live.mp3"});
    ChildProcess app = startApp(home, {"-s1", "-r1"});
    // The second connection has brought its burst and some seconds more.
    const auto relayed = [&] {
        int connections = 0;
        long bytes = 0;
        std::istringstream in(readFile(state));
        in >> connections >> bytes;
        return connections >= 2 && bytes > 160000;
    };
    ASSERT_TRUE(waitUntil(relayed, 60s)) << readFile(state) << home.log();
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait(RunTimeout), 0) << home.log();

    const auto files = home.saved();
    ASSERT_EQ(files.size(), 1u) << home.log();
    std::string recorded = files.begin()->second;
    ASSERT_EQ(recorded.substr(recorded.size() - 128, 3), "TAG");
    recorded.resize(recorded.size() - 128);
    ASSERT_GT(recorded.size(), 240000u) << "what came before the break and after it";
    // Bytes before the first whole frame (the source's own ID3v2 tag, or the
    // end of a frame the station's queue began inside) are no repeat.
    std::size_t start = 0;
    while (start < recorded.size() && !(mp3FrameLength(recorded, start) > 0 &&
                                        mp3FrameLength(recorded, start + mp3FrameLength(recorded, start)) > 0))
        ++start;
    ASSERT_LT(start, 1441u);
    const std::string frames = loopedFrames(readFile(song));
    EXPECT_NE((frames + frames).find(recorded.substr(start)), std::string::npos)
        << "the recording is one unbroken stretch of the station's frames: nothing twice, nothing missing\n"
        << readFile(dir / "relay.log") << home.log();

    const std::string history = readFile(home.path() / "history.txt");
    EXPECT_NE(history.find("\tgap of "), std::string::npos) << history;
}

} // namespace
} // namespace wavelark::test
