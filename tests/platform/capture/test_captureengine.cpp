// Recording inputs, record channels and the lame encoder against a private
// PulseAudio with a null sink (its monitor) and a null source (a stand-in
// for a microphone).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/audio/capture/captureengine.h"
#include "support/process.h"
#include "support/pulseserver.h"

namespace wavelark::audio::capture {
namespace {

using test::PulseServer;
using test::TempDir;
using test::waitUntil;
using namespace std::chrono_literals;

constexpr std::uint32_t InputOff = 0x10000;
constexpr std::uint32_t InputOn = 0x20000;
constexpr std::uint32_t RecordPause = 0x8000;
constexpr auto DataTimeout = 15s; // an idle null sink's monitor starts late

PulseServer& server()
{
    static PulseServer instance;
    return instance;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The first "Volume:" line of `pactl list source-outputs`.
std::string sourceOutputVolume()
{
    for (const auto& line : lines(server().pactl({"list", "source-outputs"})))
        if (line.find("Volume:") != std::string::npos && line.find("Base") == std::string::npos)
            return line;
    return {};
}

// The index (as text) of the source named `name`, and of the one our capture
// stream reads from.
std::string sourceIndex(const std::string& name)
{
    for (const auto& line : lines(server().pactl({"list", "short", "sources"})))
        if (line.find("\t" + name + "\t") != std::string::npos)
            return line.substr(0, line.find('\t'));
    return "?";
}

std::string sourceOfOurCapture()
{
    const auto all = lines(server().pactl({"list", "short", "source-outputs"}));
    if (all.empty())
        return "none";
    std::istringstream fields(all[0]);
    std::string index, source;
    fields >> index >> source;
    return source;
}

int sourceOutputCount()
{
    return static_cast<int>(lines(server().pactl({"list", "short", "source-outputs"})).size());
}

// Collects what a record channel delivers; goes on while `keepGoing`.
struct Collector {
    std::mutex mutex;
    std::string pcm;
    std::vector<std::uint32_t> lengths;
    std::atomic<std::size_t> bytes{0};
    std::atomic<int> calls{0};
    std::function<bool()> keepGoing = [] { return true; };

    RecordCallback callback()
    {
        return [this](std::uint32_t, const void* buffer, std::uint32_t length) {
            {
                std::lock_guard lock(mutex);
                pcm.append(static_cast<const char*>(buffer), length);
                lengths.push_back(length);
            }
            bytes += length;
            ++calls;
            return keepGoing();
        };
    }
};

class CaptureEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(server().ok());
        // A source that is not a monitor, standing in for the user's microphone.
        server().pactl({"load-module", "module-null-source", "source_name=wl_mic", "description=WavelarkMic"});
    }

    void SetUp() override
    {
        ASSERT_TRUE(server().ok());
        ASSERT_TRUE(m_engine.recordInit(-1));
    }
    void TearDown() override { m_engine.recordFree(); }

    int inputOf(const std::string& description)
    {
        for (int i = 0; m_engine.recordGetInput(i) != 0; ++i)
            if (m_engine.recordGetInputName(i) == description)
                return i;
        return -1;
    }

    std::atomic<std::uint32_t> m_handles{0};
    std::atomic<int> m_error{0};
    CaptureEngine m_engine{[this] { return ++m_handles; }, [this](int e) { m_error = e; }};
};

TEST_F(CaptureEngineTest, ListsTheSourcesInServerOrderByDescription)
{
    std::vector<std::string> expected;
    for (const auto& line : lines(server().pactl({"list", "sources"}))) {
        const auto at = line.find("Description: ");
        if (at != std::string::npos)
            expected.push_back(line.substr(at + 13));
    }
    ASSERT_GE(expected.size(), 2u);
    EXPECT_EQ(expected[0], "Monitor of WavelarkNull");

    std::vector<std::string> listed;
    int i = 0;
    for (; m_engine.recordGetInput(i) != 0; ++i)
        listed.push_back(m_engine.recordGetInputName(i).value_or("<none>"));
    EXPECT_EQ(listed, expected);

    // Past the last input: nothing, and the error says why.
    EXPECT_EQ(m_engine.recordGetInput(i), 0u);
    EXPECT_EQ(m_error, 20);
    EXPECT_FALSE(m_engine.recordGetInputName(i).has_value());
    EXPECT_FALSE(m_engine.recordSetInput(i, InputOff));
    EXPECT_FALSE(m_engine.recordSetInput(-1, InputOff));
}

TEST_F(CaptureEngineTest, SwitchingInputsTouchesOnlyOurOwnCapture)
{
    const int mic = inputOf("WavelarkMic");
    ASSERT_GE(mic, 0);
    server().pactl({"set-source-volume", "wl_mic", "70%"});
    server().pactl({"set-source-mute", "wl_mic", "0"});
    const std::string volume = server().pactl({"get-source-volume", "wl_mic"});
    const std::string mute = server().pactl({"get-source-mute", "wl_mic"});
    ASSERT_NE(volume.find("70%"), std::string::npos);

    // Every input switched off, as at start-up: nobody's microphone changes.
    int i = 0;
    while (m_engine.recordSetInput(i, InputOff))
        ++i;
    EXPECT_EQ(i, static_cast<int>(lines(server().pactl({"list", "short", "sources"})).size()));
    EXPECT_EQ(server().pactl({"get-source-volume", "wl_mic"}), volume);
    EXPECT_EQ(server().pactl({"get-source-mute", "wl_mic"}), mute);

    // On at level 50: our capture stream gets the level, the source keeps its own.
    ASSERT_TRUE(m_engine.recordSetInput(mic, InputOn + 50));
    EXPECT_EQ(m_engine.recordGetInput(mic) & 0xFFFF, 50u);
    Collector collector;
    const std::uint32_t channel = m_engine.recordStart(44100, 2, RecordPause, collector.callback());
    ASSERT_NE(channel, 0u);
    EXPECT_NE(sourceOutputVolume().find(" 50%"), std::string::npos) << sourceOutputVolume();
    EXPECT_EQ(sourceOfOurCapture(), sourceIndex("wl_mic"));
    EXPECT_EQ(server().pactl({"get-source-volume", "wl_mic"}), volume);
    EXPECT_EQ(server().pactl({"get-source-mute", "wl_mic"}), mute);

    // A new level (and input) reaches the running capture too.
    const int monitor = inputOf("Monitor of WavelarkNull");
    ASSERT_TRUE(m_engine.recordSetInput(monitor, InputOn + 80));
    EXPECT_NE(sourceOutputVolume().find(" 80%"), std::string::npos) << sourceOutputVolume();
    EXPECT_EQ(sourceOfOurCapture(), sourceIndex("wl_null.monitor"));
    EXPECT_EQ(server().pactl({"get-source-volume", "wl_mic"}), volume);
    EXPECT_TRUE(m_engine.channelStop(channel));
}

TEST_F(CaptureEngineTest, PausedChannelDeliversOnlyOncePlayed)
{
    ASSERT_TRUE(m_engine.recordSetInput(inputOf("Monitor of WavelarkNull"), InputOn + 100));
    Collector collector;
    const std::uint32_t channel = m_engine.recordStart(44100, 2, RecordPause, collector.callback());
    ASSERT_NE(channel, 0u);
    EXPECT_TRUE(m_engine.owns(channel));
    EXPECT_FALSE(m_engine.owns(channel + 1000));

    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(collector.bytes, 0u);

    ASSERT_TRUE(m_engine.channelPlay(channel));
    ASSERT_TRUE(waitUntil([&] { return collector.bytes >= 44100 * 4 / 2; }, DataTimeout));
    {
        std::lock_guard lock(collector.mutex);
        for (const auto length : collector.lengths)
            EXPECT_EQ(length % 4, 0u); // whole 16-bit stereo frames
    }

    // Paused again: the flow stops (what was already on its way may land).
    ASSERT_TRUE(m_engine.channelPause(channel));
    std::this_thread::sleep_for(300ms);
    const std::size_t atPause = collector.bytes;
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(collector.bytes, atPause);

    EXPECT_TRUE(m_engine.channelStop(channel));
    EXPECT_FALSE(m_engine.owns(channel));
    EXPECT_FALSE(m_engine.channelStop(channel));
    EXPECT_EQ(m_error, 5);
    EXPECT_EQ(sourceOutputCount(), 0);
}

TEST_F(CaptureEngineTest, CallbackReturningFalseEndsTheCapture)
{
    Collector collector;
    collector.keepGoing = [&] { return collector.calls < 3; };
    const std::uint32_t channel = m_engine.recordStart(44100, 2, 0, collector.callback());
    ASSERT_NE(channel, 0u);
    ASSERT_TRUE(waitUntil([&] { return collector.calls >= 3; }, DataTimeout));
    EXPECT_TRUE(waitUntil([] { return sourceOutputCount() == 0; }, 5s));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(collector.calls, 3);
    EXPECT_TRUE(m_engine.channelStop(channel));
}

TEST_F(CaptureEngineTest, RecordFreeStopsEverything)
{
    Collector collector;
    ASSERT_NE(m_engine.recordStart(44100, 2, 0, collector.callback()), 0u);
    ASSERT_NE(m_engine.recordStart(44100, 2, RecordPause, collector.callback()), 0u);
    EXPECT_EQ(sourceOutputCount(), 2);
    EXPECT_TRUE(m_engine.recordFree());
    EXPECT_EQ(sourceOutputCount(), 0);
    EXPECT_EQ(m_engine.recordGetInput(0), 0u);
    EXPECT_EQ(m_error, 8);
    EXPECT_TRUE(m_engine.recordInit(-1));
    EXPECT_FALSE(m_engine.recordInit(-1));
}

// Plays `seconds` of a sine tone into the null sink and waits for the end.
void playTone(const TempDir& dir, int frequency, double seconds)
{
    const auto wav = (dir / "tone.wav").string();
    ASSERT_EQ(test::runCommand({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth",
                                std::to_string(seconds), "sine", std::to_string(frequency), "vol", "0.5"}),
              0);
    ASSERT_EQ(test::runCommand({"paplay", "--device=wl_null", wav}, nullptr, server().environment()), 0);
}

// The PCM between the first and the last loud sample.
std::string loudPart(const std::string& pcm)
{
    std::size_t first = std::string::npos, last = 0;
    for (std::size_t i = 0; i + 4 <= pcm.size(); i += 4) {
        std::int16_t v;
        std::memcpy(&v, pcm.data() + i, 2);
        if (std::abs(v) > 2000) {
            first = std::min(first, i);
            last = i;
        }
    }
    return first == std::string::npos ? std::string() : pcm.substr(first, last - first);
}

TEST_F(CaptureEngineTest, EncodesTheMonitorToACompleteMp3)
{
    TempDir dir;
    const auto mp3 = dir / "out file.mp3"; // a blank in the path needs the quotes
    ASSERT_TRUE(m_engine.recordSetInput(inputOf("Monitor of WavelarkNull"), InputOn + 100));
    Collector collector;
    std::uint32_t channel = 0;
    collector.keepGoing = [&] { return m_engine.encodeIsActive(channel) != 0; };
    channel = m_engine.recordStart(44100, 2, RecordPause, collector.callback());
    ASSERT_NE(channel, 0u);
    ASSERT_NE(m_engine.encodeStart(channel, "lame.exe -b 64 - \"" + mp3.string() + "\""), 0u);
    EXPECT_NE(m_engine.encodeIsActive(channel), 0u);
    ASSERT_TRUE(m_engine.channelPlay(channel));
    ASSERT_TRUE(waitUntil([&] { return collector.bytes > 0; }, DataTimeout));

    playTone(dir, 1000, 3);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(m_engine.encodeStop(channel));
    EXPECT_EQ(m_engine.encodeIsActive(channel), 0u);
    EXPECT_TRUE(m_engine.channelStop(channel));

    std::string decoded;
    ASSERT_EQ(
        test::runCommand({"ffmpeg", "-v", "error", "-i", mp3.string(), "-f", "s16le", "-ac", "2", "-ar", "44100", "-"},
                         &decoded),
        0);
    const std::string tone = loudPart(decoded);
    EXPECT_NEAR(tone.size() / (44100.0 * 4), 3.0, 0.3);
    EXPECT_NEAR(test::dominantFrequency(tone), 1000, 20);
    // Complete: everything fed came out (lame pads, never cuts, by more than a frame).
    EXPECT_NEAR(static_cast<double>(decoded.size()), static_cast<double>(collector.bytes), 44100 * 4 * 0.1);
}

TEST_F(CaptureEngineTest, EncoderThatExitsEndsTheCapture)
{
    TempDir dir;
    Collector collector;
    std::uint32_t channel = 0;
    collector.keepGoing = [&] { return m_engine.encodeIsActive(channel) != 0; };
    channel = m_engine.recordStart(44100, 2, RecordPause, collector.callback());
    ASSERT_NE(channel, 0u);
    // lame refuses an unknown option and exits; writes to it must fail, not
    // kill us with SIGPIPE.
    ASSERT_NE(m_engine.encodeStart(channel, "lame.exe --no-such-option - \"" + (dir / "x.mp3").string() + "\""), 0u);
    ASSERT_TRUE(m_engine.channelPlay(channel));
    EXPECT_TRUE(waitUntil([&] { return m_engine.encodeIsActive(channel) == 0; }, DataTimeout));
    EXPECT_TRUE(waitUntil([] { return sourceOutputCount() == 0; }, DataTimeout));
    EXPECT_TRUE(m_engine.encodeStop(channel));
    EXPECT_TRUE(m_engine.channelStop(channel));
}

TEST_F(CaptureEngineTest, MissingLameFailsCleanly)
{
    TempDir dir;
    Collector collector;
    const std::uint32_t channel = m_engine.recordStart(44100, 2, RecordPause, collector.callback());
    ASSERT_NE(channel, 0u);
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", dir.path().c_str(), 1);
    const std::uint32_t encoder =
        m_engine.encodeStart(channel, "lame.exe -b 64 - \"" + (dir / "x.mp3").string() + "\"");
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(encoder, 0u);
    EXPECT_EQ(m_error, 33);
    EXPECT_EQ(m_engine.encodeIsActive(channel), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.mp3"));
    // The channel itself is unharmed.
    EXPECT_TRUE(m_engine.channelPlay(channel));
    EXPECT_TRUE(m_engine.channelStop(channel));
    EXPECT_EQ(m_engine.encodeStart(channel, "lame.exe - x.mp3"), 0u);
    EXPECT_EQ(m_error, 5);
}

TEST(CaptureEngineWithoutServer, InitFailsWithDriverError)
{
    TempDir dir;
    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old ? old : "";
    ::setenv("PULSE_SERVER", ("unix:" + (dir / "nothing").string()).c_str(), 1);
    std::atomic<int> error{0};
    CaptureEngine engine([] { return 1u; }, [&](int e) { error = e; });
    EXPECT_FALSE(engine.recordInit(-1));
    EXPECT_EQ(error, 3);
    EXPECT_EQ(engine.recordGetInput(0), 0u);
    EXPECT_EQ(engine.recordStart(44100, 2, 0, [](std::uint32_t, const void*, std::uint32_t) { return true; }), 0u);
    if (old)
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
}

} // namespace
} // namespace wavelark::audio::capture
