// Where songs that run into each other are cut: at the middle of their
// crossfade when it lies near where the station's music usually changes,
// and nowhere when the sound does not change there, changes too little, or
// changes further off.
#include "recording/musicchange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace wavelark::test {
namespace {

constexpr double FrameSeconds = 1152.0 / 44100; // 26 ms
constexpr std::size_t FrameBytes = 417;
constexpr double CrossfadeSeconds = 2.0;

// A song's sound: its share of the power in each band.
using Sound = audio::FrameSpectrum;

Sound inBands(std::initializer_list<std::pair<std::size_t, float>> shares)
{
    Sound sound{};
    for (const auto& [band, share] : shares)
        sound[band] = share;
    return sound;
}

const Sound SongA = inBands({{5, 0.8f}, {11, 0.2f}});
const Sound SongB = inBands({{8, 0.7f}, {14, 0.3f}});
// Song A with a little more of a band it already sounds in.
const Sound SongAMuchTheSame = inBands({{5, 0.7f}, {11, 0.2f}, {14, 0.1f}});

// Frames from `from` to `to` seconds: `first` until an equal-power
// crossfade centred on `change` (none when nothing is given), `second`
// after it.
std::vector<SpectrumFrame> program(double from, double to, const Sound& first, const Sound& second,
                                   std::optional<double> change)
{
    std::vector<SpectrumFrame> frames;
    for (auto i = static_cast<int>(std::ceil(from / FrameSeconds)); i * FrameSeconds < to; ++i) {
        const double time = i * FrameSeconds;
        // The second song's part of the power: 0 before the crossfade, 1 after.
        double part = 0;
        if (change) {
            const double x = std::clamp((time - (*change - CrossfadeSeconds / 2)) / CrossfadeSeconds, 0.0, 1.0);
            part = std::pow(std::sin(std::numbers::pi / 2 * x), 2);
        }
        SpectrumFrame frame{static_cast<std::uint64_t>(i) * FrameBytes, time, FrameSeconds, {}};
        for (std::size_t b = 0; b < audio::SpectrumBands; ++b)
            frame.spectrum[b] = static_cast<float>((1 - part) * first[b] + part * second[b]);
        frames.push_back(frame);
    }
    return frames;
}

std::uint64_t frameAt(double seconds)
{
    return static_cast<std::uint64_t>(std::lround(seconds / FrameSeconds)) * FrameBytes;
}

TEST(MusicChange, FoundAtTheCrossfadeNearTheExpectedTimeOnly)
{
    struct Case {
        std::string name;
        std::vector<SpectrumFrame> frames;
        double expected;
        std::optional<double> change; // where the cut goes, if anywhere
    };
    const Case cases[] = {
        {"a crossfade later than expected", program(0, 12, SongA, SongB, 6.4), 6.0, 6.4},
        {"a crossfade earlier than expected", program(0, 12, SongA, SongB, 5.2), 6.0, 5.2},
        {"a crossfade near the frames' start", program(4.0, 12, SongA, SongB, 5.6), 5.5, 5.6},
        {"one song throughout", program(0, 12, SongA, SongA, std::nullopt), 6.0, std::nullopt},
        {"a crossfade beyond reach: its slope is no change here", program(0, 12, SongA, SongB, 8.6), 6.0, std::nullopt},
        {"songs that sound much the same", program(0, 12, SongA, SongAMuchTheSame, 6.0), 6.0, std::nullopt},
        {"too little sound on either side", program(5.4, 6.6, SongA, SongB, 6.0), 6.0, std::nullopt},
        {"no frames", {}, 6.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::uint64_t> found = musicChangeNear(c.frames, c.expected);
        ASSERT_EQ(found.has_value(), c.change.has_value());
        if (c.change) {
            EXPECT_NEAR(static_cast<double>(*found), static_cast<double>(frameAt(*c.change)), FrameBytes)
                << "at " << static_cast<double>(*found / FrameBytes) * FrameSeconds << " s";
        }
    }
}

} // namespace
} // namespace wavelark::test
