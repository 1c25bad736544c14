// Stations on loopback shaped like real ones, for the resolution tests: a
// tone encoded the way stations send it (MP3 frames without tags, AAC in
// ADTS frames, Ogg Opus, HLS segments), routes for stationshapes.py that
// send it with a station's status line and headers, and the checks that a
// play request reached it and that it is heard.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "playback/harness/logicharness.h"
#include "support/hls.h"
#include "support/shapeserver.h"

namespace wavelark::test {

enum class Codec { Mp3, Aac, Opus };

// Thirty seconds of a stereo tone at `tone` Hz as a station sends it; made
// once per test program. Empty when sox, lame or ffmpeg failed.
inline std::filesystem::path stationAudio(Codec codec, int tone)
{
    static std::mutex mutex;
    static TempDir cache;
    static std::map<std::pair<Codec, int>, std::filesystem::path> made;
    std::lock_guard lock(mutex);
    if (auto it = made.find({codec, tone}); it != made.end())
        return it->second;
    const std::string stem = "tone" + std::to_string(tone);
    const auto wav = cache / (stem + ".wav");
    if (runCommand({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "30", "sine",
                    std::to_string(tone), "vol", "0.5"}) != 0)
        return {};
    std::filesystem::path out;
    int rc = 0;
    auto ffmpeg = [&](std::vector<std::string> args) {
        std::vector<std::string> argv{"ffmpeg",   "-hide_banner", "-loglevel", "error",
                                      "-nostdin", "-y",           "-i",        wav.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(out.string());
        return runCommand(argv);
    };
    switch (codec) {
    case Codec::Mp3:
        out = cache / (stem + ".mp3");
        // -t: no Xing frame and no tag, as a stream server sends frames.
        rc = runCommand({"lame", "--quiet", "-b", "128", "--cbr", "-t", wav.string(), out.string()});
        break;
    case Codec::Aac:
        out = cache / (stem + ".aac");
        rc = ffmpeg({"-c:a", "aac", "-b:a", "128k", "-f", "adts"});
        break;
    case Codec::Opus:
        out = cache / (stem + ".opus");
        rc = ffmpeg({"-c:a", "libopus", "-b:a", "96k", "-f", "ogg"});
        break;
    }
    if (rc != 0)
        return {};
    made[{codec, tone}] = out;
    return out;
}

// Body bytes a second for each codec, a little above real time so the
// player's buffer fills.
inline int paceOf(Codec codec)
{
    return codec == Codec::Opus ? 15000 : 20000;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// A stream route: `target` answered with `status` and `headers`, the tone in
// `codec` sent at a stream's pace.
inline ShapeRoute streamRoute(std::string target, Codec codec, int tone, Headers headers,
                              std::string status = "HTTP/1.0 200 OK")
{
    ShapeRoute r;
    r.target = std::move(target);
    r.status = std::move(status);
    r.headers = std::move(headers);
    r.file = stationAudio(codec, tone);
    r.rate = paceOf(codec);
    return r;
}

// What Icecast sends with a stream (plus the content type).
inline Headers icecastHeaders(const std::string& type)
{
    return {{"Content-Type", type},       {"icy-br", "128"}, {"icy-name", "Loopback Radio"},
            {"icy-description", "Tones"}, {"icy-pub", "0"},  {"Server", "Icecast 2.4.4"},
            {"Cache-Control", "no-cache"}};
}

// A document route.
inline ShapeRoute documentRoute(std::string target, std::string type, std::string text)
{
    ShapeRoute r;
    r.target = std::move(target);
    r.headers = {{"Content-Type", std::move(type)}};
    r.text = std::move(text);
    return r;
}

// An HLS stream of the tone: ffmpeg's segments in `folder` (served as files),
// and the media playlist's text, whose segment names are relative.
inline std::string makeHls(const std::filesystem::path& folder, int tone, const std::string& prefix)
{
    if (!makeHlsStream(stationAudio(Codec::Mp3, tone), folder, prefix, 20))
        return {};
    return readFile(folder / (prefix + ".m3u8"));
}

// A tone of `tone` Hz is what the null sink plays now.
inline ::testing::AssertionResult heardNow(int tone)
{
    // The last whole second of what was recorded: the capture of a sink's
    // monitor starts late.
    const auto lastSecond = [tone](const std::string& pcm) -> ::testing::AssertionResult {
        const std::size_t second = 44100 * 4;
        if (pcm.size() < second)
            return ::testing::AssertionFailure() << "less than a second heard (" << pcm.size() << " bytes)";
        const std::string tail = pcm.substr(pcm.size() - second);
        const int peak = peakLevel(tail);
        const double frequency = dominantFrequency(tail);
        if (peak >= 1000 && std::abs(frequency - tone) < tone * 0.03)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "expected " << tone << " Hz, heard " << frequency << " Hz at peak " << peak;
    };
    return lastSecond(pulseServer().captureMonitorUntil(
        [&](const std::string& pcm) { return static_cast<bool>(lastSecond(pcm)); }, 3.0));
}

// A started logic with a short network buffer and time-out and an empty
// station list, as the playback tests use.
inline std::unique_ptr<Logic> playingLogic()
{
    auto logic = std::make_unique<Logic>();
    logic->writeSettings({"Buffer=1", "TimeOut=5"});
    logic->writeList({}, {});
    EXPECT_TRUE(logic->start());
    logic->display.clearEvents();
    return logic;
}

// Plays `entry` and waits until the player has opened a stream or given up.
inline ::testing::AssertionResult playsStream(Logic& logic, const std::string& entry)
{
    logic.playRequest().playStation(entry);
    if (!runUntil(
            [&] { return logic.idle() && (logic.player().currentStream() != 0 || !logic.display.warnings().empty()); }))
        return ::testing::AssertionFailure() << "still connecting: " << logic.display.dump();
    if (!logic.display.warnings().empty() || logic.player().currentStream() == 0)
        return ::testing::AssertionFailure() << "not opened: " << logic.display.dump();
    return ::testing::AssertionSuccess();
}

} // namespace wavelark::test
