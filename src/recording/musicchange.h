// Where one song gives way to the next without a pause between them (a
// crossfade, talk over an intro): the frame boundary across which the
// sound's spectrum changes most, compared over a second or two on either
// side, looked for only near where the station's music usually changes, and
// taken only when it stands out there. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/audio/frameloudness.h"

namespace wavelark {

// A frame of the stream and what its sound is made of.
struct SpectrumFrame {
    std::uint64_t start = 0; // in the stream
    double time = 0;         // seconds since the stream opened
    double seconds = 0;      // how long it plays
    audio::FrameSpectrum spectrum{};
};

// How far from the expected time a change is looked for, and how much of
// the sound either side of a boundary is compared.
inline constexpr double ChangeReachSeconds = 1.0;
inline constexpr double ChangeCompareSeconds = 1.5;
// Boundaries this much further out are compared too, to tell a change
// within reach from the slope of one beyond it.
inline constexpr double ChangeMarginSeconds = 0.5;
// What the frames to look in must cover on either side of the expected time.
inline constexpr double ChangeSpanSeconds = ChangeReachSeconds + ChangeMarginSeconds + ChangeCompareSeconds;

// The start of the frame where the music changes within ChangeReachSeconds
// of `expected` (seconds, on the frames' clock), among `frames` (in stream
// order); nothing when no change there stands out from the rest.
std::optional<std::uint64_t> musicChangeNear(const std::vector<SpectrumFrame>& frames, double expected);

} // namespace wavelark
