// An unattended run against a real Icecast station whose source changes its
// title while the program records: the songs are saved by title, and
// nothing is lost at the cut — the two files together are one unbroken run
// of MP3 frames.
#include <gtest/gtest.h>

#include <cstdint>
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
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.rfind("Band - ", 0), 0u);
        ASSERT_GT(content.size(), 128u + 16000u) << "a few seconds of sound";
        const std::string title = name.substr(7, name.size() - 7 - 4);
        EXPECT_EQ(content.substr(content.size() - 128), id3v1(title, "Band"));
        together += content.substr(0, content.size() - 128);
    }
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

} // namespace
} // namespace wavelark::test
