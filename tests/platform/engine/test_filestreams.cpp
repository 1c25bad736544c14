// File streams, the fallback reader on files, output control and the
// silent output, against a private sound server.
#include "enginefixture.h"

#include <cstdlib>
#include <thread>

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;
using audio::AudioEngine;
using audio::Handle;

TEST_F(EngineTest, ReportsVersionAndKeepsNetConfig)
{
    // A second init on the fixture's already running engine fails with ErrorAlready and leaves it
    // running; a network buffer that is set reads back unchanged.
    EXPECT_EQ(m_engine.getVersion(), 0x00020002u);
    EXPECT_EQ(m_engine.getConfig(audio::ConfigNetTimeout), 5000u);
    EXPECT_EQ(m_engine.getConfig(audio::ConfigNetBuffer), 5000u);
    EXPECT_TRUE(m_engine.setConfig(audio::ConfigNetBuffer, 8000));
    EXPECT_EQ(m_engine.getConfig(audio::ConfigNetBuffer), 8000u);
    EXPECT_FALSE(m_engine.init(-1, 44100, 0));
    EXPECT_EQ(m_engine.errorGetCode(), audio::ErrorAlready);
}

TEST_F(EngineTest, FileStreamReportsDecodedAndFileLength)
{
    // At four bytes a frame, three seconds at 44100 Hz decode to 3 * 44100 * 4 = 529200 bytes, and
    // the 0.06 s tolerance allows 10584 bytes either way.
    const auto song = testSong(440, 3);
    ASSERT_FALSE(song.empty());
    const Handle stream = m_engine.streamCreateFile(false, song.string(), 0, 0, audio::StreamAutoFree);
    ASSERT_NE(stream, 0u) << m_engine.errorGetCode();

    const std::uint64_t bytes = m_engine.channelGetLength(stream);
    EXPECT_EQ(bytes % 4, 0u);
    // The encoder's padding may add a frame or two.
    EXPECT_NEAR(static_cast<double>(bytes), 3 * 44100 * 4, 0.06 * 44100 * 4);
    EXPECT_NEAR(m_engine.channelBytes2Seconds(stream, bytes), 3.0, 0.06);
    // FilePosLength is the encoded file's size on disk, not the decoded length checked above.
    EXPECT_EQ(m_engine.streamGetFilePosition(stream, audio::FilePosLength), std::filesystem::file_size(song));
    EXPECT_FALSE(m_engine.streamGetTags(stream, audio::TagsMeta));
}

TEST_F(EngineTest, FileIsHeardPausedResumedAndFreed)
{
    const auto song = testSong(880, 30);
    ASSERT_FALSE(song.empty());
    const Handle stream = m_engine.streamCreateFile(false, song.string(), 0, 0, audio::StreamAutoFree);
    ASSERT_NE(stream, 0u) << m_engine.errorGetCode();
    ASSERT_TRUE(m_engine.channelPlay(stream, false));
    // hearsTone listens to what the sound server actually plays, so this checks the whole path
    // from file to output.
    EXPECT_TRUE(hearsTone(880));

    ASSERT_TRUE(m_engine.channelPause(stream));
    // The sleep lets what the output already holds play out; a capture taken at once would still
    // catch the tone. A peak under 100 counts as silence.
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(peakLevel(captureHeard(2.5)), 100);

    ASSERT_TRUE(m_engine.channelPlay(stream, false));
    EXPECT_TRUE(hearsTone(880));

    // streamFree must return within 5 s. After it, the handle is unknown, so play fails with
    // ErrorHandle and nothing more is heard.
    EXPECT_TRUE(finishesWithin([&] { return m_engine.streamFree(stream); }, 5s));
    EXPECT_FALSE(m_engine.channelPlay(stream, false));
    EXPECT_EQ(m_engine.errorGetCode(), audio::ErrorHandle);
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(peakLevel(captureHeard(2.5)), 100);
}

// The program's own output level scales what is heard, the system's volume
// untouched: half the level is about half the peak, none is silence, and
// the full level brings the sound back. What the output already holds plays
// out at the level before, so each capture is waited for.
TEST_F(EngineTest, OutputLevelScalesWhatIsHeard)
{
    const auto song = testSong(880, 60);
    ASSERT_FALSE(song.empty());
    const Handle stream = m_engine.streamCreateFile(false, song.string(), 0, 0, audio::StreamAutoFree);
    ASSERT_NE(stream, 0u) << m_engine.errorGetCode();
    ASSERT_TRUE(m_engine.channelPlay(stream, false));
    ASSERT_TRUE(hearsTone(880));
    const int full = peakLevel(captureHeard(2.5));
    // A full peak above 1000 keeps the half-level and silence checks apart from noise.
    ASSERT_GT(full, 1000);

    m_engine.setOutputLevel(50);
    EXPECT_EQ(m_engine.outputLevel(), 50u);
    int half = full;
    // A capture that reaches back before the change holds the full peak.
    EXPECT_TRUE(waitUntil([&] { return (half = peakLevel(captureHeard(2.5))) < full * 3 / 4; }, 20s));
    // For example, a full peak of 20000 must fall to 10000, give or take 2000.
    EXPECT_NEAR(half, full / 2, full / 10);

    m_engine.setOutputLevel(0);
    EXPECT_TRUE(waitUntil([&] { return peakLevel(captureHeard(2.5)) < 100; }, 20s));

    // A level above FullOutputLevel is clamped to it rather than amplifying.
    m_engine.setOutputLevel(audio::FullOutputLevel + 1);
    EXPECT_EQ(m_engine.outputLevel(), audio::FullOutputLevel) << "no louder than the sound as it is";
    EXPECT_TRUE(hearsTone(880));
    EXPECT_TRUE(finishesWithin([&] { return m_engine.streamFree(stream); }, 5s));
}

TEST_F(EngineTest, AutoFreeStreamFreesItselfAtItsEnd)
{
    const auto song = testSong(440, 1);
    ASSERT_FALSE(song.empty());
    const Handle stream = m_engine.streamCreateFile(false, song.string(), 0, 0, audio::StreamAutoFree);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(m_engine.channelPlay(stream, false));
    // A freed handle reports UINT64_MAX as its length, so the wait ends once the one-second stream
    // has played out and freed itself. The error code confirms the handle is gone.
    EXPECT_TRUE(waitUntil([&] { return m_engine.channelGetLength(stream) == UINT64_MAX; }, 15s));
    EXPECT_EQ(m_engine.errorGetCode(), audio::ErrorHandle);
}

TEST_F(EngineTest, FilesThatCannotBePlayed)
{
    TempDir dir;
    writeFile(dir / "page.html", "<html><body>not a sound</body></html>\n");
    writeFile(dir / "noise.mp3", std::string(20000, 'x'));
    struct Case {
        const char* name;
        std::function<Handle()> create;
        // The engine error each create call is expected to leave behind.
        int error;
    };
    // A missing file gives ErrorFileOpen. A file that opens but holds no audio gives
    // ErrorFileFormat, and so does a CD device path here.
    const Case cases[] = {
        {"missing file", [&] { return m_engine.streamCreateFile(false, (dir / "none.mp3").string(), 0, 0, 0); },
         audio::ErrorFileOpen},
        {"html page", [&] { return m_engine.streamCreateFile(false, (dir / "page.html").string(), 0, 0, 0); },
         audio::ErrorFileFormat},
        {"garbage", [&] { return m_engine.streamCreateFile(false, (dir / "noise.mp3").string(), 0, 0, 0); },
         audio::ErrorFileFormat},
        {"missing file, fallback reader",
         [&] { return m_engine.fallbackStreamCreate(false, (dir / "none.wma").string(), 0, 0, 0); },
         audio::ErrorFileOpen},
        {"cd track", [&] { return m_engine.cdStreamCreateFile("/dev/cdrom", audio::StreamAutoFree); },
         audio::ErrorFileFormat},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE puts the case's name on any failure inside the loop.
        SCOPED_TRACE(c.name);
        // Each failing create returns the zero handle, and the error code is read right after it.
        EXPECT_EQ(c.create(), 0u);
        EXPECT_EQ(m_engine.errorGetCode(), c.error);
    }
}

TEST_F(EngineTest, FallbackReaderPlaysAWmaFile)
{
    TempDir dir;
    const auto wma = dir / "tone.wma";
    // ffmpeg writes a 20-second stereo 660 Hz WMA tone, which is then opened only through the
    // fallback reader.
    ASSERT_EQ(runCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                          "sine=frequency=660:duration=20:sample_rate=44100", "-ac", "2", "-c:a", "wmav2", "-b:a",
                          "128k", wma.string()}),
              0);
    const Handle stream = m_engine.fallbackStreamCreate(false, wma.string(), 0, 0, audio::StreamAutoFree);
    ASSERT_NE(stream, 0u) << m_engine.errorGetCode();
    // The decoded length must come within 0.2 s of the 20 seconds written.
    EXPECT_NEAR(m_engine.channelBytes2Seconds(stream, m_engine.channelGetLength(stream)), 20.0, 0.2);
    EXPECT_EQ(m_engine.streamGetFilePosition(stream, audio::FilePosLength), std::filesystem::file_size(wma));
    ASSERT_TRUE(m_engine.channelPlay(stream, false));
    EXPECT_TRUE(hearsTone(660));
}

// This test builds its own engine outside the fixture, so that it can point PULSE_SERVER at a
// socket that does not exist.
TEST(EngineWithoutServer, FailsOrPlaysSilentlyWithoutASoundServer)
{
    ASSERT_TRUE(pulseServer().ok());
    // The real address is saved so it can be restored for later tests once this engine is gone.
    const std::string realServer = std::getenv("PULSE_SERVER");
    ::setenv("PULSE_SERVER", "unix:/nonexistent/wavelark-no-server", 1);
    {
        AudioEngine engine;
        EXPECT_FALSE(engine.init(-1, 44100, 0));
        // With no sound server and no fallback, init fails with ErrorDriver.
        EXPECT_EQ(engine.errorGetCode(), audio::ErrorDriver);

        // With the silent fallback on, the same init succeeds. Output then goes nowhere, but it is
        // still paced in real time.
        engine.setSilentOutputFallback(true);
        ASSERT_TRUE(engine.init(-1, 44100, 0));
        const auto song = testSong(440, 1);
        const Handle stream = engine.streamCreateFile(false, song.string(), 0, 0, audio::StreamAutoFree);
        ASSERT_NE(stream, 0u);
        ASSERT_TRUE(engine.channelPlay(stream, false));
        // Consumed in real time: still there at once, gone after its second.
        EXPECT_NE(engine.channelGetLength(stream), UINT64_MAX);
        // The one-second stream must free itself within 10 s, which proves the silent output
        // really consumes it.
        EXPECT_TRUE(waitUntil([&] { return engine.channelGetLength(stream) == UINT64_MAX; }, 10s));
        // The engine is freed inside the block, before PULSE_SERVER is restored.
        EXPECT_TRUE(engine.free());
    }
    ::setenv("PULSE_SERVER", realServer.c_str(), 1);
}

} // namespace
} // namespace wavelark::test
