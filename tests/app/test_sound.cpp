// Runs of the real program with a private sound server: the command line's
// volume and station choice, and recording through the encoder from the
// null sink's monitor for a stream only the fallback reader opens (HLS).
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <thread>

#include "app/appfixture.h"
#include "support/pulseserver.h"
#include "support/sessionbus.h"

namespace wavelark::test {
namespace {

using namespace std::chrono_literals;

// The null sink's volume on the program's 0..65535 scale.
int sinkVolume(const PulseServer& pulse)
{
    const std::string out = pulse.pactl({"get-sink-volume", "wl_null"});
    const auto at = out.find("front-left:");
    if (at == std::string::npos)
        return -1;
    const long raw = std::strtol(out.c_str() + at + 11, nullptr, 10);
    return static_cast<int>((raw * 65535 + 32768) / 65536);
}

TEST(CommandLine, VolumeAndStationChoice)
{
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok());
    SongStation station({"--speed", "1"});
    std::vector<std::string> stations, fixed;
    for (int i = 1; i <= 5; ++i)
        stations.push_back(station.url("/station" + std::to_string(i)));
    for (int i = 1; i <= 3; ++i)
        fixed.push_back(station.url("/fixed" + std::to_string(i)));

    struct Case {
        std::vector<std::string> args;
        std::string plays; // the path requested, empty: nothing plays
        int volume;
    };
    const std::vector<Case> cases = {
        {{"-v10"}, "", 60000},
        {{"-s2"}, "/station2", 0},
        {{"-v", "5"}, "", 0},
        {{"-V3", "-S3"}, "/station3", 18000},
        {{"-s2", "-s5"}, "/station2", 0},
        {{"-c3", "-s2"}, "/fixed3", 0},
        {{"-c0", "-s2"}, "/station2", 0},
        {{"-c9", "-s2"}, "", 0},
        {{"x-v5", "x-s2"}, "", 0},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const auto& a : c.args)
            name += a + " ";
        SCOPED_TRACE(name);
        AppHome home({{"Meta", "1"}}, stations, fixed);
        pulse.pactl({"set-sink-volume", "wl_null", "32768"});
        const std::size_t before = station.requests().size();

        auto env = pulse.environment();
        env["WAVELARK_TIMING"] = "1";
        ChildProcess app = startApp(home, c.args, env);
        EXPECT_TRUE(waitUntil([&] { return std::abs(sinkVolume(pulse) - c.volume) <= 1; }, 30s))
            << "volume " << sinkVolume(pulse) << "\n"
            << home.log();
        if (c.plays.empty()) {
            // The command line's station is asked for while it is read: once
            // the run says it asked for none, none comes.
            ASSERT_TRUE(
                waitUntil([&] { return home.log().find("command line: no station") != std::string::npos; }, 30s))
                << home.log();
            EXPECT_EQ(home.log().find("command line: a station asked for"), std::string::npos);
            EXPECT_EQ(station.requests().size(), before);
        } else {
            ASSERT_TRUE(waitUntil([&] { return station.requests().size() > before; }, 30s)) << home.log();
            EXPECT_EQ(station.requests()[before], "GET " + c.plays + " HTTP/1.1");
        }
        EXPECT_TRUE(app.running());
        app.signal(SIGTERM);
        EXPECT_EQ(app.wait(30s), 0) << home.log();
    }
}

// A local HLS stream of a steady 1000 Hz tone, served over HTTP.
class ToneStation {
public:
    ToneStation() : m_port(freeLoopbackPort())
    {
        runCommand({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100",
                    "-t", "40", "-c:a", "aac", "-f", "hls", "-hls_time", "2", "-hls_list_size", "0",
                    (m_dir / "tone.m3u8").string()});
        m_server = ChildProcess({"python3", "-m", "http.server", std::to_string(m_port), "--bind", "127.0.0.1",
                                 "--directory", m_dir.path().string()},
                                {}, m_dir / "http.log");
        EXPECT_TRUE(waitUntil([this] { return runCommand({"curl", "-sf", "-o", "/dev/null", url()}) == 0; }, 20s));
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/tone.m3u8"; }

private:
    TempDir m_dir;
    int m_port;
    ChildProcess m_server;
};

// The input number of the null sink's monitor: inputs are the server's
// sources in its order.
int monitorInput(const PulseServer& pulse)
{
    std::istringstream in(pulse.pactl({"list", "short", "sources"}));
    int i = 0;
    for (std::string line; std::getline(in, line); ++i) {
        if (line.find("wl_null.monitor") != std::string::npos)
            return i;
    }
    return -1;
}

std::map<std::string, std::string> captureOptions(int input)
{
    return {{"Meta", "0"},           {"Music File", "cap"},   {"Input Device", std::to_string(input)},
            {"Record Level", "100"}, {"Record Quality", "0"}, {"Record BitRate", "64"}};
}

TEST(InputCapture, RecordsTheToneThroughTheEncoder)
{
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok());
    const int input = monitorInput(pulse);
    ASSERT_GE(input, 0);
    ToneStation tone;
    AppHome home(captureOptions(input), {tone.url()});
    // The folder is nearly full, so a few seconds of 64 kbit/s fill it and
    // the size limit ends the run at its next ten-second tick.
    fs::create_directories(home.music());
    writeFile(home.music() / "filler.bin", std::string(1024000 - 40000, 'f'));
    ChildProcess app = startApp(home, {"-s1", "-r1", "-v10", "-d1", "-e1"}, pulse.environment());
    ASSERT_EQ(app.wait(RunTimeout), 0) << home.log();

    const auto files = home.saved();
    ASSERT_TRUE(files.count("cap1.mp3")) << home.log();
    const fs::path mp3 = home.music() / "cap1.mp3";
    EXPECT_EQ(files.at("cap1.mp3").substr(files.at("cap1.mp3").size() - 128, 3), "TAG");
    std::string pcm;
    ASSERT_EQ(
        runCommand({"ffmpeg", "-loglevel", "error", "-i", mp3.string(), "-f", "s16le", "-ac", "2", "-ar", "44100", "-"},
                   &pcm),
        0);
    ASSERT_GT(pcm.size(), 44100u * 4 * 3) << "at least three seconds";
    // The capture of an idle monitor starts late: judge the second half.
    const std::string tail = pcm.substr(pcm.size() / 2 / 4 * 4);
    EXPECT_GT(peakLevel(tail), 1000);
    EXPECT_NEAR(dominantFrequency(tail), 1000, 30);
    EXPECT_FALSE(fs::exists(home.path() / "buffer.mp3"));
}

// Closed while the encoder runs, by any of the stop signals: what was
// captured is finished (the encoder's last frames written) and saved as a
// numbered file, and the run ends as asked.
TEST(InputCapture, CloseDuringCaptureSavesWhatWasCaptured)
{
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok());
    const int input = monitorInput(pulse);
    ASSERT_GE(input, 0);
    ToneStation tone;
    for (const auto& [name, signal] : {std::pair{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}}) {
        SCOPED_TRACE(name);
        AppHome home(captureOptions(input), {tone.url()});
        ChildProcess app = startApp(home, {"-s1", "-r1", "-v10"}, pulse.environment());
        const fs::path buffer = home.path() / "buffer.mp3";
        // Two seconds and more of 64 kbit/s.
        ASSERT_TRUE(waitUntil([&] { return fs::exists(buffer) && fs::file_size(buffer) > 16000; }, RunTimeout))
            << home.log();
        app.signal(signal);
        ASSERT_EQ(app.wait(30s), 0) << home.log();

        const auto files = home.saved();
        ASSERT_EQ(files.size(), 1u) << home.log();
        ASSERT_TRUE(files.count("cap1.mp3")) << home.log();
        const std::string& saved = files.at("cap1.mp3");
        EXPECT_EQ(saved.substr(saved.size() - 128, 3), "TAG");
        std::string pcm;
        ASSERT_EQ(runCommand({"ffmpeg", "-loglevel", "error", "-i", (home.music() / "cap1.mp3").string(), "-f", "s16le",
                              "-ac", "2", "-ar", "44100", "-"},
                             &pcm),
                  0);
        EXPECT_GT(pcm.size(), 44100u * 4 * 2) << "the seconds captured, at least two";
        EXPECT_GT(peakLevel(pcm.substr(pcm.size() / 2 / 4 * 4)), 1000) << "the tone, not silence";
        EXPECT_FALSE(fs::exists(buffer));
        EXPECT_EQ(home.log().find("Wavelark: "), std::string::npos) << home.log();
    }
}

// A station change during an input capture: the first station's capture is
// finished and saved at the change, and the recording goes on with the
// second station's own capture, saved at close.
TEST(InputCapture, StationChangeSavesEachStationsCapture)
{
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok());
    SessionBus bus;
    ASSERT_TRUE(bus.ok());
    const int input = monitorInput(pulse);
    ASSERT_GE(input, 0);
    ToneStation first;
    ToneStation second;
    AppHome home(captureOptions(input), {first.url(), second.url()});
    auto env = pulse.environment();
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    ChildProcess app = startApp(home, {"-s1", "-r1", "-v10"}, env);
    const fs::path buffer = home.path() / "buffer.mp3";
    const auto bufferSize = [&] {
        std::error_code ec;
        const auto size = fs::file_size(buffer, ec);
        return ec ? 0 : size;
    };
    ASSERT_TRUE(waitUntil([&] { return bufferSize() > 16000; }, RunTimeout)) << home.log();
    ASSERT_TRUE(waitUntil([&] { return bus.hasOwner("org.mpris.MediaPlayer2.wavelark"); }, 20s)) << home.log();
    bus.run({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.wavelark", "--object-path",
             "/org/mpris/MediaPlayer2", "--method", "org.mpris.MediaPlayer2.Player.Next"});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(home.music() / "cap1.mp3") && bufferSize() > 16000; }, RunTimeout))
        << home.log();
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait(30s), 0) << home.log();

    const auto files = home.saved();
    ASSERT_EQ(files.size(), 2u) << home.log();
    for (const char* name : {"cap1.mp3", "cap2.mp3"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(files.count(name));
        std::string pcm;
        ASSERT_EQ(runCommand({"ffmpeg", "-loglevel", "error", "-i", (home.music() / name).string(), "-f", "s16le",
                              "-ac", "2", "-ar", "44100", "-"},
                             &pcm),
                  0);
        EXPECT_GT(pcm.size(), 44100u * 4 * 2) << "two seconds and more";
        EXPECT_GT(peakLevel(pcm.substr(pcm.size() / 2 / 4 * 4)), 1000) << "the tone, not silence";
    }
    EXPECT_FALSE(fs::exists(buffer));
    EXPECT_EQ(home.log().find("Wavelark: "), std::string::npos) << home.log();
}

} // namespace
} // namespace wavelark::test
